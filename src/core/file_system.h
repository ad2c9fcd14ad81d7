// Files and directories the program takes from the operating system. Everything goes
// through FileSystem so that a test can stand in for the disk and make a write fail
// part-way; RealFileSystem is the Linux implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klar {

// One entry of a directory search.
struct DirectoryEntry {
  std::string name;
  uint64_t size = 0;
  bool directory = false;
  bool read_only = false;
  bool operator==(const DirectoryEntry&) const = default;
};

enum class SearchSelection {
  kSubdirectories,  // directories, ".." first when there is a parent
  kFiles,           // regular files (also read-only ones)
};

// What a name stands for, links followed.
enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// A file being written. Write may fail part-way; Finish flushes the data to the disk and
// closes, and its result is the outcome of the whole write.
class WriteStream {
 public:
  virtual ~WriteStream() = default;
  // Appends at the end.
  virtual bool Write(std::span<const uint8_t> bytes, std::string& error) = 0;
  // Rewrites bytes already written, `offset` bytes from the start (a header whose sizes are
  // known only at the end); later appends still go to the end.
  virtual bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) = 0;
  virtual bool Finish(std::string& error) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Reads at most max_bytes from the start of the file (all of it by default).
  virtual bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                        std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) = 0;
  virtual bool FileSize(const std::string& path, uint64_t& size, std::string& error) = 0;
  // True when the file can be opened for reading.
  virtual bool FileExists(const std::string& path) = 0;
  virtual FileKind Kind(const std::string& path) = 0;
  virtual bool DeleteFile(const std::string& path, std::string& error) = 0;

  // Creates a new file; fails when the name exists already, `error` saying why.
  virtual std::unique_ptr<WriteStream> CreateNew(const std::string& path, std::string& error) = 0;
  // Replaces `to` by `from` in one step.
  virtual bool Rename(const std::string& from, const std::string& to, std::string& error) = 0;
  // Gives `to` the permission bits of `from` when `from` exists; best effort.
  virtual void CopyPermissions(const std::string& from, const std::string& to) = 0;
  // The file a name finally stands for when it is a symbolic link; otherwise the name.
  virtual std::string ResolveLinks(const std::string& path) { return path; }

  virtual std::string CurrentDirectory() = 0;
  virtual bool ChangeDirectory(const std::string& path, std::string& error) = 0;
  // Entries of `directory` (empty: the current one) whose names match the mask, sorted by
  // name. Names starting with a dot are hidden, as hidden files are on the original system.
  virtual bool Search(const std::string& directory, std::string_view mask,
                      SearchSelection selection, std::vector<DirectoryEntry>& entries,
                      std::string& error) = 0;
  // The full path of a name against the current directory.
  virtual std::string ExpandName(const std::string& name) = 0;
};

class RealFileSystem final : public FileSystem {
 public:
  bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) override;
  bool FileSize(const std::string& path, uint64_t& size, std::string& error) override;
  bool FileExists(const std::string& path) override;
  FileKind Kind(const std::string& path) override;
  bool DeleteFile(const std::string& path, std::string& error) override;
  std::unique_ptr<WriteStream> CreateNew(const std::string& path, std::string& error) override;
  bool Rename(const std::string& from, const std::string& to, std::string& error) override;
  void CopyPermissions(const std::string& from, const std::string& to) override;
  std::string ResolveLinks(const std::string& path) override;
  std::string CurrentDirectory() override;
  bool ChangeDirectory(const std::string& path, std::string& error) override;
  bool Search(const std::string& directory, std::string_view mask, SearchSelection selection,
              std::vector<DirectoryEntry>& entries, std::string& error) override;
  std::string ExpandName(const std::string& name) override;
};

// Mask matching as the directory search does it: "*" any run of characters, "?" exactly
// one, letters without regard to case. "*.*" also matches names without a dot.
bool MaskMatches(std::string_view mask, std::string_view name);

// Writes a file so that it is either completely replaced or not touched at all: the bytes
// go to a temporary file in the same directory, are flushed, and the temporary is renamed
// over the old file (over the file a symbolic link points at, so that the link stays) with
// the old file's permissions. On any failure, or when dropped before Commit, the temporary
// is removed, the old file is unchanged and `error` says what failed. A target that exists
// and is not a regular file (a directory, a device) is refused.
class SafeFileWriter {
 public:
  explicit SafeFileWriter(FileSystem& files) : files_(files) {}
  ~SafeFileWriter() { Abandon(); }
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  bool Open(const std::string& path, std::string& error);
  bool Write(std::span<const uint8_t> bytes, std::string& error);
  // See WriteStream::WriteAt.
  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error);
  bool Commit(std::string& error);
  // Removes the temporary; the target is untouched.
  void Abandon();

 private:
  bool Flush(std::string& error);
  bool Failed();

  FileSystem& files_;
  std::unique_ptr<WriteStream> out_;
  std::string target_;
  std::string temp_;
  std::vector<uint8_t> buffer_;  // small appends gathered into fewer writes
};

// The whole file in one go, through SafeFileWriter.
bool SafeWriteFile(FileSystem& files, const std::string& path, std::span<const uint8_t> bytes,
                   std::string& error);

// Text files are lines ended by CR LF (a bare LF is taken too). A line read is cut to
// max_chars characters; the rest of it is skipped.
std::vector<std::string> SplitTextLines(std::span<const uint8_t> bytes, std::size_t max_chars = 50);
std::vector<uint8_t> JoinTextLines(const std::vector<std::string>& lines);

}  // namespace klar
