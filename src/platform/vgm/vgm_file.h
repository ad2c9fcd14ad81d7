// YM3812 VGM files: what a file holds once read, and the reader.
//
// VGM is a register log with a time base of 44100 samples per second whatever the
// chip clock. Integers are little-endian; every offset field is relative to its own
// position in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace klar::vgm {

constexpr uint32_t kVgmSampleRate = 44100;

// Clocks the reader accepts. Real boards run the chip at 3.58 to 4 MHz; outside this
// range the header is damaged, and a rate far off would make the render useless.
constexpr uint32_t kMinClockHz = 1000000;
constexpr uint32_t kMaxClockHz = 10000000;

// The GD3 tag, UTF-8 here (UTF-16LE in the file).
struct Gd3Tag {
  std::string track_name;
  std::string track_name_original;
  std::string game_name;
  std::string game_name_original;
  std::string system_name;
  std::string system_name_original;
  std::string author;
  std::string author_original;
  std::string release_date;  // "yyyy/mm/dd", "yyyy/mm" or "yyyy"
  std::string vgm_by;
  std::string notes;

  bool operator==(const Gd3Tag&) const = default;
};

struct VgmEvent {
  enum class Kind : uint8_t { kWait, kWrite };
  Kind kind = Kind::kWait;
  uint8_t reg = 0;       // kWrite
  uint8_t value = 0;     // kWrite
  uint32_t samples = 0;  // kWait, in 1/44100 s

  static VgmEvent Wait(uint32_t n) { return {Kind::kWait, 0, 0, n}; }
  static VgmEvent Write(uint8_t r, uint8_t v) { return {Kind::kWrite, r, v, 0}; }
  bool operator==(const VgmEvent&) const = default;
};

struct VgmFile {
  uint32_t version = 0;    // BCD, 0x151 = 1.51
  uint32_t clock_hz = 0;   // YM3812 clock without the flag bits
  bool dual_chip = false;  // the second chip's writes are skipped
  // Waits and first-chip writes in file order. Consecutive waits are merged, except
  // across the loop point.
  std::vector<VgmEvent> events;
  std::optional<std::size_t> loop_event;  // index of the first event after the loop point
  uint64_t loop_sample = 0;               // VGM time of the loop point
  uint64_t total_samples = 0;             // sum of all waits (the header's field is not trusted)
  std::optional<Gd3Tag> gd3;              // absent when missing or unreadable
};

// Reads a YM3812 VGM (version 1.51 or later) from memory. Any byte string is safe to
// pass. On failure returns false with a one-line reason in `error`.
bool ReadVgm(std::span<const uint8_t> bytes, VgmFile& out, std::string& error);

// Chip samples (clock / 72 per second) that have started by VGM time t: floor(t * clock /
// (72 * 44100)), exact for any t.
uint64_t ChipSamplesAt(uint64_t vgm_time, uint32_t clock_hz);

// GD3 text conversion; invalid sequences become U+FFFD.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);
std::vector<uint8_t> Utf8ToUtf16Le(const std::string& text);

// Parses a GD3 block that starts with "Gd3 ". Returns nothing if it is damaged.
std::optional<Gd3Tag> ReadGd3(std::span<const uint8_t> block);
std::vector<uint8_t> MakeGd3(const Gd3Tag& tag);

}  // namespace klar::vgm
