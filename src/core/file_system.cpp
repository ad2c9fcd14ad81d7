/*
 * Gives the program its file access over POSIX calls and std::filesystem, reporting failures as a
 * false or null result with a text. SafeFileWriter builds on this: Open creates a temporary file
 * beside the target, Write collects bytes in a buffer, WriteAt patches earlier ones, and Commit
 * flushes, syncs and renames it over the target. Until that rename the old file is untouched, and
 * a failed write or commit goes through Abandon, which deletes the temporary. The rest matches
 * file masks and converts between bytes and text lines.
 */
#include "core/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace klar {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

std::string Describe(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 names, must
// match exactly.
char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Plain descriptor stream; closes (and keeps the file) when dropped without Finish, so the
// caller decides what happens to a half-written file.
class PosixWriteStream final : public WriteStream {
 public:
  // Takes over the descriptor, which must be open.
  explicit PosixWriteStream(int fd) : fd_(fd) {}
  ~PosixWriteStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWriteStream(const PosixWriteStream&) = delete;
  PosixWriteStream& operator=(const PosixWriteStream&) = delete;

  bool Write(std::span<const uint8_t> bytes, std::string& error) override {
    while (!bytes.empty()) {
      // write may take only part of the bytes, so the loop goes on with the rest; a signal before
      // any byte was written just means trying again.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A result of 0 sets no errno, so it is reported as a full disk rather than with a stale
        // code.
        error = Describe("write", n < 0 ? errno : ENOSPC);
        return false;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) override {
    while (!bytes.empty()) {
      // pwrite leaves the file position alone, so later Write calls still append where they left
      // off.
      const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = Describe("write", n < 0 ? errno : ENOSPC);
        return false;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

  // Syncs before closing, so that write errors the system had put off show up here. Each errno is
  // saved at once because the next call may overwrite it; a sync error takes precedence.
  bool Finish(std::string& error) override {
    const bool synced = ::fsync(fd_) == 0;
    const int sync_error = errno;
    const bool closed = ::close(fd_) == 0;
    const int close_error = errno;
    // Cleared even after a failure, so the destructor cannot close a number that may by then
    // belong to another file.
    fd_ = -1;
    if (!synced)
      error = Describe("flush", sync_error);
    else if (!closed)
      error = Describe("close", close_error);
    return synced && closed;
  }

 private:
  int fd_;
};

}  // namespace

// Reads at most max_bytes; a longer file gives its first max_bytes and still returns true. On
// failure `bytes` is left empty.
bool RealFileSystem::ReadFile(const std::string& path, std::vector<uint8_t>& bytes,
                              std::string& error, std::size_t max_bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Describe("open", errno);
    return false;
  }
  struct stat info {};
  // Opening a directory for reading succeeds, so it has to be caught here.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    error = "open: Is a directory";
    return false;
  }
  // Read straight into the vector; the size is only a hint (the file may grow or be a pipe).
  const std::size_t hint = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::size_t filled = 0;
  bytes.resize(std::min(max_bytes, std::max<std::size_t>(hint, 4096)));
  while (filled < max_bytes) {
    // Grows by doubling when full. A 10000-byte file fills its first buffer exactly, which then
    // becomes 20000 if max_bytes allows, so that the next read can report the end.
    if (filled == bytes.size()) bytes.resize(std::min(max_bytes, bytes.size() * 2));
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Describe("read", errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the unused part of the buffer.
  bytes.resize(filled);
  return true;
}

bool RealFileSystem::FileSize(const std::string& path, uint64_t& size, std::string& error) {
  std::error_code ec;
  const auto result = fs::file_size(path, ec);
  if (ec) {
    error = "size: " + ec.message();
    return false;
  }
  size = result;
  return true;
}

// True when the path can be opened for reading: a directory counts, a file without read permission
// does not.
bool RealFileSystem::FileExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Follows links. Any failure of stat, not just an absent file, comes back as kMissing.
FileKind RealFileSystem::Kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileKind::kMissing;
  if (S_ISREG(info.st_mode)) return FileKind::kRegular;
  return S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

bool RealFileSystem::DeleteFile(const std::string& path, std::string& error) {
  if (::unlink(path.c_str()) != 0) {
    error = Describe("delete", errno);
    return false;
  }
  return true;
}

std::unique_ptr<WriteStream> RealFileSystem::CreateNew(const std::string& path,
                                                       std::string& error) {
  // O_EXCL makes an existing name an error, so no file is ever truncated here. The umask still
  // narrows 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixWriteStream>(fd);
}

bool RealFileSystem::Rename(const std::string& from, const std::string& to, std::string& error) {
  // Replaces an existing target in one step; both names must be on the same file system.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = Describe("rename", errno);
    return false;
  }
  return true;
}

void RealFileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  struct stat info {};
  // Best effort: with no `from`, as for a new file, `to` keeps the mode it was created with. The
  // mask drops the file type bits.
  if (::stat(from.c_str(), &info) == 0) ::chmod(to.c_str(), info.st_mode & 07777);
}

// Lets a save through a symbolic link replace the file it points to and not the link itself.
std::string RealFileSystem::ResolveLinks(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  const fs::path target = fs::canonical(path, ec);
  return ec ? path : target.string();  // a dangling link is replaced like a missing file
}

std::string RealFileSystem::CurrentDirectory() {
  std::error_code ec;
  const auto path = fs::current_path(ec);
  return ec ? std::string() : path.string();
}

bool RealFileSystem::ChangeDirectory(const std::string& path, std::string& error) {
  if (::chdir(path.c_str()) != 0) {
    error = Describe("change directory", errno);
    return false;
  }
  return true;
}

// Lists either subdirectories or regular files that match the mask, sorted by name. An empty
// `directory` means the current one; on error the list is empty.
bool RealFileSystem::Search(const std::string& directory, std::string_view mask,
                            SearchSelection selection, std::vector<DirectoryEntry>& entries,
                            std::string& error) {
  entries.clear();
  std::error_code ec;
  const fs::path base = directory.empty() ? fs::current_path(ec) : fs::path(directory);
  if (ec) {
    error = "search: " + ec.message();
    return false;
  }
  fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    error = "search: " + ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Names with a leading dot are left out, which also hides the temporaries of SafeFileWriter.
    if (name.empty() || name[0] == '.' || !MaskMatches(mask, name)) continue;
    // Kept apart from `ec`, so one unreadable entry or broken link does not end the whole listing.
    std::error_code type_ec;
    const bool is_dir = it->is_directory(type_ec);  // follows links, as a user expects
    if (selection == SearchSelection::kSubdirectories) {
      if (!is_dir) continue;
      entries.push_back({name, 0, true, false});
    } else {
      if (is_dir || !it->is_regular_file(type_ec)) continue;
      const uint64_t size = it->file_size(type_ec);
      const bool read_only = ::access(it->path().c_str(), W_OK) != 0;
      // A file whose size cannot be read is still listed, with size 0.
      entries.push_back({name, type_ec ? 0 : size, false, read_only});
    }
  }
  // A failed increment ends the loop, so the error has to be looked at again here; a partial list
  // is not returned.
  if (ec) {
    error = "search: " + ec.message();
    entries.clear();
    return false;
  }
  // Directory order is unspecified. This one is bytewise, so "Z" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  if (selection == SearchSelection::kSubdirectories) {
    const fs::path absolute = fs::absolute(base, ec).lexically_normal();
    // The parent entry is added after sorting to stay first, and is left out at the root, which
    // has no parent to go to.
    if (!ec && absolute.has_relative_path() && absolute != absolute.root_path() &&
        MaskMatches(mask, ".."))
      entries.insert(entries.begin(), DirectoryEntry{"..", 0, true, false});
  }
  return true;
}

// Works on the text alone: the file need not exist and links are not resolved. In /home, "a/../b"
// becomes "/home/b".
std::string RealFileSystem::ExpandName(const std::string& name) {
  std::error_code ec;
  const fs::path full = fs::absolute(name, ec);
  if (ec) return name;
  std::string text = full.lexically_normal().string();
  // "dir/" normalises with a trailing separator; a directory is named without one.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// `*` stands for any run of characters, `?` for exactly one, and ASCII case is ignored. "*.*" also
// matches names without a dot.
bool MaskMatches(std::string_view mask, std::string_view name) {
  if (mask == "*.*") return true;
  // Iterative glob with one backtrack point: linear in practice, no recursion on long input.
  std::size_t m = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      // Remembers the latest star and lets it match nothing at first; an earlier star never needs
      // another try.
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      // A mismatch gives the star one more character and retries the rest. With "*.kla" and
      // "a.b.kla" the first dot fails at 'b', and the retries go on to the second dot, which fits.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Only stars may be left over: "a*" matches "a", "a?" does not.
  return m == mask.size();
}

bool SafeFileWriter::Open(const std::string& name, std::string& error) {
  // Drops any unfinished file first, so one writer can be used again.
  Abandon();
  if (name.empty()) {
    error = "no file name";
    return false;
  }
  const std::string path = files_.ResolveLinks(name);
  const FileKind kind = files_.Kind(path);
  // A missing target is fine; it is simply created by the rename.
  if (kind == FileKind::kDirectory || kind == FileKind::kOther) {
    error = kind == FileKind::kDirectory ? "is a directory" : "is not a regular file";
    return false;
  }
  // The temporary sits beside the target, so the rename never crosses file systems; the
  // leading dot keeps a leftover one out of the file lists.
  const fs::path target(path);
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  // For /tmp/song.kla in process 123 the first name is /tmp/.song.kla.123-0.tmp.
  const std::string stem =
      dir + "/." + target.filename().string() + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100 && !out_; ++attempt) {
    temp_ = stem + std::to_string(attempt) + ".tmp";
    std::string why;
    out_ = files_.CreateNew(temp_, why);
    if (!out_ && files_.FileExists(temp_)) continue;  // name taken: try the next one
    if (!out_) {
      error = "cannot create a file in " + dir + ": " + why;
      temp_.clear();
      return false;
    }
  }
  if (!out_) {
    error = "cannot create a temporary file in " + dir;
    temp_.clear();
    return false;
  }
  // The path with links resolved, so Commit renames over the real file.
  target_ = path;
  buffer_.reserve(kBufferBytes);
  return true;
}

// Cleans up and returns false, so callers can end a failing step with `return Failed()` or `||
// Failed()`. The writer is closed afterwards.
bool SafeFileWriter::Failed() {
  Abandon();
  return false;
}

// Needs an open file. Clearing the buffer keeps its capacity for the next bytes.
bool SafeFileWriter::Flush(std::string& error) {
  if (!buffer_.empty() && !out_->Write(buffer_, error)) return Failed();
  buffer_.clear();
  return true;
}

bool SafeFileWriter::Write(std::span<const uint8_t> bytes, std::string& error) {
  if (!out_) {
    error = "file is not open";
    return false;
  }
  // Older bytes must go out first to keep the order: 60000 waiting and 10000 new exceed 65536, so
  // the buffer is written before the new ones are stored.
  if (buffer_.size() + bytes.size() > kBufferBytes && !Flush(error)) return false;
  // The buffer is empty at this point, so a large block can go straight to the file without
  // overtaking anything.
  if (bytes.size() >= kBufferBytes) return out_->Write(bytes, error) || Failed();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool SafeFileWriter::WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) {
  if (!out_) {
    error = "file is not open";
    return false;
  }
  // The bytes to patch may still be in the buffer, and flushing them later would write them after
  // the patch, so they go out first.
  return Flush(error) && (out_->WriteAt(offset, bytes, error) || Failed());
}

bool SafeFileWriter::Commit(std::string& error) {
  if (!out_) {
    error = "file is not open";
    return false;
  }
  // The data must be synced and closed before the rename, so the target name never leads to a
  // half-written file.
  if (!Flush(error) || !out_->Finish(error)) return Failed();
  out_.reset();
  // Done before the rename, while the old file is still there to copy from.
  files_.CopyPermissions(target_, temp_);
  // temp_ is still set here, so a failed rename deletes the temporary.
  if (!files_.Rename(temp_, target_, error)) return Failed();
  // The temporary's name is gone now; clearing it leaves Abandon nothing to delete.
  temp_.clear();
  return true;
}

// Closes the stream before deleting its file and leaves the target alone. Calling it again, or
// with nothing open, does no harm.
void SafeFileWriter::Abandon() {
  out_.reset();
  if (!temp_.empty()) {
    std::string ignored;
    files_.DeleteFile(temp_, ignored);
    temp_.clear();
  }
  buffer_.clear();
}

bool SafeWriteFile(FileSystem& files, const std::string& path, std::span<const uint8_t> bytes,
                   std::string& error) {
  SafeFileWriter file(files);
  // Each step runs only if the one before succeeded, so `error` holds the first failure.
  return file.Open(path, error) && file.Write(bytes, error) && file.Commit(error);
}

// Accepts LF and CR LF endings. "a\r\n\r\nb\n" gives "a", "" and "b": empty lines are kept, but a
// final newline adds none. Characters beyond max_chars are dropped, not carried to the next line.
std::vector<std::string> SplitTextLines(std::span<const uint8_t> bytes, std::size_t max_chars) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    std::size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    const std::size_t n = std::min(stop - start, max_chars);
    lines.emplace_back(reinterpret_cast<const char*>(bytes.data() + start), n);
    start = end + 1;
  }
  return lines;
}

// Ends every line with CR LF, the last one too, so SplitTextLines gives back the same number of
// lines, provided none contains a newline.
std::vector<uint8_t> JoinTextLines(const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes;
  for (const std::string& line : lines) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

}  // namespace klar
