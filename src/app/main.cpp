#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("klar %s\n", KLAR_VERSION);
      return 0;
    }
  }
  std::printf("klar %s: the tracker is not built yet; try --version\n", KLAR_VERSION);
  return 0;
}
