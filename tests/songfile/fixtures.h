// Song files, modules and a disk that fails on request, for the song-file tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/song.h"

namespace klar::testing {

// A byte buffer that is written at given offsets and grows as needed.
class FileBytes {
 public:
  explicit FileBytes(std::size_t size = 0) : bytes_(size, 0) {}
  FileBytes& Put(std::size_t at, uint8_t value) {
    if (bytes_.size() <= at) bytes_.resize(at + 1, 0);
    bytes_[at] = value;
    return *this;
  }
  FileBytes& PutWord(std::size_t at, uint16_t value) {
    Put(at, static_cast<uint8_t>(value & 0xFF));
    return Put(at + 1, static_cast<uint8_t>(value >> 8));
  }
  FileBytes& PutText(std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) Put(at + i, static_cast<uint8_t>(text[i]));
    return *this;
  }
  void Resize(std::size_t size) { bytes_.resize(size, 0); }
  std::size_t Size() const { return bytes_.size(); }
  uint8_t& operator[](std::size_t at) { return bytes_[at]; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Where each version keeps its fields, typed in from the file layout table.
struct VersionLayout {
  int version;
  std::size_t instrument_record, names_at, order_at, count_at, arpeggios_at, patterns_at;
  int note_shift;
};
inline constexpr VersionLayout kLayouts[] = {
    {1, 11, 346, 842, 1097, 0, 1103, 24},    {2, 11, 346, 842, 970, 0, 976, 24},
    {3, 11, 346, 842, 970, 0, 976, 12},      {4, 15, 470, 966, 1094, 0, 1100, 12},
    {5, 15, 470, 966, 1094, 1100, 1612, 12}, {6, 15, 470, 966, 1094, 1100, 1612, 0},
};

// A song file of any version with PatternCount patterns, all fields zero but the header.
inline FileBytes SongFileBytes(const VersionLayout& layout, uint16_t pattern_count,
                               uint8_t song_length = 1, uint16_t calls_per_second = 50) {
  FileBytes file(layout.patterns_at + pattern_count * kPatternBytes);
  file.PutText(0, "KlAr").Put(4, static_cast<uint8_t>(layout.version));
  file.PutWord(layout.count_at, pattern_count);
  file.Put(layout.count_at + 2, song_length);
  file.PutWord(layout.count_at + 4, calls_per_second);
  return file;
}

inline std::size_t CellAt(const VersionLayout& layout, int pattern, int row, int channel) {
  return layout.patterns_at + pattern * kPatternBytes + row * 45 + channel * 5;
}

// A module with the given signature, song length and order list, and `patterns` patterns of
// zero events.
inline FileBytes ModuleBytes(const std::string& signature, int channels, uint8_t length,
                             std::vector<uint8_t> order, int patterns) {
  FileBytes file(1084 + patterns * 256 * channels);
  file.PutText(20, "not read");
  file.Put(950, length).Put(951, 127);
  for (std::size_t k = 0; k < order.size(); ++k) file.Put(952 + k, order[k]);
  file.PutText(1080, signature);
  return file;
}

inline void PutEvent(FileBytes& module, int channels, int pattern, int row, int channel,
                     std::vector<uint8_t> event) {
  const std::size_t at = 1084 + (pattern * 64 + row) * channels * 4 + channel * 4;
  for (int i = 0; i < 4; ++i) module.Put(at + i, event[i]);
}

// A directory of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klar-songfile-XXXXXX");
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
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
  bool DeleteFile(const std::string& path, std::string& error) override {
    return real_.DeleteFile(path, error);
  }
  std::unique_ptr<WriteStream> CreateNew(const std::string& path, std::string& error) override {
    ++creates;
    auto inner = real_.CreateNew(path, error);
    if (!inner) return nullptr;
    return std::make_unique<Stream>(std::move(inner), *this);
  }
  bool Rename(const std::string& from, const std::string& to, std::string& error) override {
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
      const std::size_t room = owner_.write_limit - std::min(owner_.write_limit, written_);
      if (bytes.size() > room) {
        inner_->Write(bytes.first(room), error);
        written_ += room;
        error = "write: injected failure (disk full)";
        return false;
      }
      written_ += bytes.size();
      return inner_->Write(bytes, error);
    }
    bool Finish(std::string& error) override {
      const bool ok = inner_->Finish(error);
      if (owner_.fail_finish) {
        error = "flush: injected failure";
        return false;
      }
      return ok;
    }

   private:
    std::unique_ptr<WriteStream> inner_;
    FaultyFileSystem& owner_;
    std::size_t written_ = 0;
  };

  RealFileSystem real_;
};

}  // namespace klar::testing
