// Writing a file without destroying the old one first: the bytes go to a temporary
// file in the same directory, which replaces the target by a rename only once it is
// complete and on disk. On any failure the temporary is removed and the target is
// left as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace klar::vgm {

class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter();  // abandons the temporary unless committed
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Refuses a target that exists and is not a regular file (a directory, a device).
  bool Open(const std::string& path, std::string& error);
  bool Write(std::span<const uint8_t> bytes, std::string& error);
  // Rewrites bytes already written (a header whose sizes are known only at the end).
  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error);
  bool Commit(std::string& error);
  // Removes the temporary; the target is untouched.
  void Abandon();

  const std::string& TemporaryPath() const { return temp_path_; }

 private:
  bool Flush(std::string& error);
  bool Failed(std::string& error, const std::string& what);

  int fd_ = -1;
  std::string target_;
  std::string temp_path_;
  std::vector<uint8_t> buffer_;
};

// The whole file in one go, through SafeFileWriter.
bool WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace klar::vgm
