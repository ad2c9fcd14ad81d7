/*
 * Reports failures on stderr and loads input files whole, checking the size against the caller's
 * limit before the buffer grows.
 */
#include "export_io.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace klar::exporter {

int Fail(const std::string& file, const std::string& problem) {
  std::fprintf(stderr, "klar-export: %s: %s\n", file.c_str(), problem.c_str());
  return 1;
}

bool ReadInputFile(const std::string& path, std::streamoff max_bytes, const char* too_large,
                   std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot open the file";
    return false;
  }
  // `ate` opened the stream at its end, so the position is the size in bytes; a negative one means
  // tellg failed.
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = "cannot read the file";
    return false;
  }
  if (size > max_bytes) {
    error = too_large;
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  // An empty file needs no read and succeeds with `bytes` empty.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

}  // namespace klar::exporter
