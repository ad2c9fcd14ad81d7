/*
 * Collects output in a 64 KiB buffer, sends it to a hidden temporary beside the target, and
 * renames that over the target at the end. The calls go Open, then Write and WriteAt as needed,
 * then Commit. An open descriptor marks a file in progress, and a non-empty temporary path means
 * there is something to delete. A failed write or sync drops both, so later calls report that the
 * file is not open until Open is called again.
 */
#include "platform/vgm/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace klar::vgm {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

std::string ErrnoText() {
  return std::strerror(errno);
}

// write may take fewer bytes than asked or be interrupted by a signal, so this continues from
// where it stopped until all are written.
bool WriteAll(int fd, const uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

SafeFileWriter::~SafeFileWriter() {
  Abandon();
}

bool SafeFileWriter::Open(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  // Reusing a writer discards an earlier temporary that was not committed.
  Abandon();
  if (path.empty()) {
    error = "no file name";
    return false;
  }
  // Write through a symbolic link to the file it names, not over the link.
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    error = S_ISDIR(existing.st_mode) ? "is a directory" : "is not a regular file";
    return false;
  }

  // The temporary must share the target's directory because rename cannot cross file systems.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  for (int attempt = 0; attempt < 32; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%08x.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned>(random()));
    std::string name = ".";
    name += target.filename().string();
    name += suffix;
    const std::string candidate = (dir / name).string();
    // O_EXCL makes the call fail rather than open a file that already has this name. Only that
    // clash is retried, with a new random number, up to 32 times.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_path_ = candidate;
      break;
    }
    if (errno != EEXIST) {
      error = "cannot create a file in " + dir.string() + ": " + ErrnoText();
      return false;
    }
  }
  if (fd_ < 0) {
    error = "cannot create a temporary file in " + dir.string();
    return false;
  }
  // A replaced file keeps its permissions.
  if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);
  target_ = target.string();
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  return true;
}

bool SafeFileWriter::Failed(std::string& error, const std::string& what) {
  // The text is built before Abandon, whose close and unlink may change errno.
  error = what + ": " + ErrnoText();
  Abandon();
  return false;
}

bool SafeFileWriter::Flush(std::string& error) {
  if (!buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size()))
    return Failed(error, "cannot write");
  buffer_.clear();
  return true;
}

bool SafeFileWriter::Write(std::span<const uint8_t> bytes, std::string& error) {
  if (fd_ < 0) {
    error = "file is not open";
    return false;
  }
  // Flushing first keeps the bytes in order and the buffer within kBufferSize. It also leaves the
  // buffer empty whenever the block is large enough to be written directly below.
  if (buffer_.size() + bytes.size() > kBufferSize && !Flush(error)) return false;
  if (bytes.size() >= kBufferSize) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) return Failed(error, "cannot write");
    return true;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool SafeFileWriter::WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) {
  if (fd_ < 0) {
    error = "file is not open";
    return false;
  }
  // The range to rewrite may still be in the buffer, and flushing it later would go to the wrong
  // place in the order. pwrite does not move the file position, so a following Write still appends
  // at the end.
  if (!Flush(error)) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(error, "cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SafeFileWriter::Commit(std::string& error) {
  if (fd_ < 0) {
    error = "file is not open";
    return false;
  }
  if (!Flush(error)) return false;
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd_) != 0) return Failed(error, "cannot write");
  const int fd = fd_;
  // Cleared before close so that Abandon cannot close the same number again, even if close reports
  // an error.
  fd_ = -1;
  if (::close(fd) != 0) {
    error = "cannot write: " + ErrnoText();
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    error = "cannot replace the file: " + ErrnoText();
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  // The temporary's name is gone now; clearing the path leaves the destructor nothing to unlink.
  temp_path_.clear();
  return true;
}

// Can be called repeatedly, and after a successful Commit it finds nothing to remove.
void SafeFileWriter::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  buffer_.clear();
}

bool WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  // If a step fails, the && chain stops with that step's error and the destructor cleans up what
  // is left.
  SafeFileWriter file;
  return file.Open(path, error) && file.Write(bytes, error) && file.Commit(error);
}

}  // namespace klar::vgm
