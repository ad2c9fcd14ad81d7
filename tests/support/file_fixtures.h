// Temporary directories, whole-file reads and writes, and a disk that fails on request,
// for the tests of everything that writes files.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace klar::testing {

// A directory of its own for each test, removed afterwards.
class TempDir {
 public:
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer. If
  // it fails, path_ is empty and the destructor removes nothing.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klar-test-XXXXXX");
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Looks at this directory only, not below it, and in no set order: sort the result before
    // comparing more than one name.
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  // A file that cannot be opened gives an empty vector, the same as an empty file, so check the
  // size or use FileExists where that matters.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The real disk, except that writing can be made to fail: after `write_limit` bytes have
// gone to the file (they really reach it, as a full disk would leave them), at the flush,
// or at the rename.
class FaultyFileSystem : public FileSystem {
 public:
  // The largest size_t stands for no limit. The count is kept per stream, so a new file starts
  // with the full allowance.
  std::size_t write_limit = static_cast<std::size_t>(-1);
  bool fail_finish = false;
  bool fail_rename = false;
  int creates = 0;

  bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                std::size_t max_bytes) override {
    return real_.ReadFile(path, bytes, error, max_bytes);
  }
  bool FileSize(const std::string& path, uint64_t& size, std::string& error) override {
    return real_.FileSize(path, size, error);
  }
  bool FileExists(const std::string& path) override { return real_.FileExists(path); }
  FileKind Kind(const std::string& path) override { return real_.Kind(path); }
  bool DeleteFile(const std::string& path, std::string& error) override {
    return real_.DeleteFile(path, error);
  }
  std::unique_ptr<WriteStream> CreateNew(const std::string& path, std::string& error) override {
    // Counted before the attempt, so failed creations are included.
    ++creates;
    auto inner = real_.CreateNew(path, error);
    if (!inner) return nullptr;
    // The stream keeps a reference to this object, which must therefore outlive it; changes to the
    // limit or to fail_finish also reach streams already open.
    return std::make_unique<Stream>(std::move(inner), *this);
  }
  bool Rename(const std::string& from, const std::string& to, std::string& error) override {
    // Fails before the disk is touched, so both names stay as they were.
    if (fail_rename) {
      error = "rename: injected failure";
      return false;
    }
    return real_.Rename(from, to, error);
  }
  void CopyPermissions(const std::string& from, const std::string& to) override {
    real_.CopyPermissions(from, to);
  }
  std::string ResolveLinks(const std::string& path) override { return real_.ResolveLinks(path); }
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
  bool ChangeDirectory(const std::string& path, std::string& error) override {
    return real_.ChangeDirectory(path, error);
  }
  bool Search(const std::string& directory, std::string_view mask, SearchSelection selection,
              std::vector<DirectoryEntry>& entries, std::string& error) override {
    return real_.Search(directory, mask, selection, entries, error);
  }
  std::string ExpandName(const std::string& name) override { return real_.ExpandName(name); }

 private:
  class Stream : public WriteStream {
   public:
    Stream(std::unique_ptr<WriteStream> inner, FaultyFileSystem& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    bool Write(std::span<const uint8_t> bytes, std::string& error) override {
      return Counted(bytes, error, [&](std::span<const uint8_t> part, std::string& why) {
        return inner_->Write(part, why);
      });
    }
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) override {
      return Counted(bytes, error, [&](std::span<const uint8_t> part, std::string& why) {
        return inner_->WriteAt(offset, part, why);
      });
    }
    bool Finish(std::string& error) override {
      // The real flush comes first, so the data may be complete on disk although the caller is
      // told that it failed.
      const bool ok = inner_->Finish(error);
      if (owner_.fail_finish) {
        error = "flush: injected failure";
        return false;
      }
      return ok;
    }

   private:
    // Rewritten bytes count like appended ones.
    template <typename Put>
    bool Counted(std::span<const uint8_t> bytes, std::string& error, Put put) {
      // The min keeps the unsigned subtraction from wrapping when the limit has been lowered below
      // what is already written; room is then 0.
      const std::size_t room = owner_.write_limit - std::min(owner_.write_limit, written_);
      if (bytes.size() > room) {
        // With a limit of 8000 and 7000 bytes written, a write of 2000 sends its first 1000
        // through and then fails. The result of this partial write is ignored, as the injected
        // message replaces it. From then on room is 0 and further bytes are refused.
        put(bytes.first(room), error);
        written_ += room;
        error = "write: injected failure (disk full)";
        return false;
      }
      // Counted before the real write, whether or not that succeeds. A write that exactly fills
      // the room still passes.
      written_ += bytes.size();
      return put(bytes, error);
    }

    std::unique_ptr<WriteStream> inner_;
    FaultyFileSystem& owner_;
    std::size_t written_ = 0;
  };

  RealFileSystem real_;
};

}  // namespace klar::testing
