#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: klar-export IN -o OUT\n");
    return 0;
  }
  std::fprintf(stderr, "klar-export: nothing to do yet\n");
  return 2;
}
