// Starting the real klar binary from a test: a scratch directory to run it in, the
// command line quoted for the shell, SDL's dummy drivers, and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace klar::e2e {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Single quotes for the shell. (Built by appending: GCC 12 warns falsely about
// `"literal" + std::string` in optimised builds.)
inline std::string Quote(const std::string& text) {
  std::string out(1, '\'');
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// A directory of its own for each run, removed afterwards.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix) {
    std::random_device random;
    path_ = fs::temp_directory_path() / (prefix + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `binary args...` in `dir` with the dummy video and audio drivers, no stdin, and
// the extra environment `env` ("NAME=value ..."), killed after `timeout_s` seconds.
inline Outcome RunKlar(const std::string& binary, const fs::path& dir,
                       const std::vector<std::string>& args, const std::string& env = "",
                       int timeout_s = 60) {
  std::string command = "cd ";
  command += Quote(dir.string());
  command += " && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
  command += env;
  command += " timeout ";
  command += std::to_string(timeout_s);
  command += ' ';
  command += Quote(binary);
  for (const std::string& a : args) {
    command += ' ';
    command += Quote(a);
  }
  command += " </dev/null >";
  command += Quote((dir / "out").string());
  command += " 2>";
  command += Quote((dir / "err").string());
  const int status = std::system(command.c_str());
  Outcome run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(dir / "out");
  run.err = ReadAll(dir / "err");
  return run;
}

}  // namespace klar::e2e
