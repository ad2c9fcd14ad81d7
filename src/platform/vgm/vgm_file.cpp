/*
 * Turns the bytes of a VGM file into a list of YM3812 writes and waits, and converts VGM time to
 * chip samples. ReadVgm runs a Parser over the bytes: it checks the header, settles where the data
 * starts and ends, reads the tag, then walks the commands one by one. The walk keeps a running
 * sample count and notes the event index and time at which it meets the loop offset. Commands for
 * other chips are stepped over by their length, though some still add a wait. The first error ends
 * the parse with a message.
 */
#include "platform/vgm/vgm_file.h"

#include <cstdio>

#include "platform/ym3812/ym3812.h"

namespace klar::vgm {
namespace {

constexpr uint32_t kMinVersion = 0x151;  // first version with the YM3812 clock and 0x5A
constexpr std::size_t kHeaderBase = 0x40;
constexpr std::size_t kYm3812ClockField = 0x50;
constexpr uint32_t kDualChipBit = 0x40000000;
constexpr uint32_t kClockFlagBits = 0xC0000000;

uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string VersionText(uint32_t bcd) {
  char text[16];
  // The version is BCD, so printing it in hex shows the decimal digits: 0x151 becomes "1.51".
  std::snprintf(text, sizeof text, "%x.%02x", bcd >> 8, bcd & 0xFF);
  return text;
}

// Operand bytes after the opcode for the commands of other chips, or -1 if unknown.
// Waits, the end marker, data blocks and YM3812 writes are handled by the caller.
int OperandBytes(uint8_t op) {
  if (op >= 0x30 && op <= 0x3F) return 1;
  if (op >= 0x40 && op <= 0x4E) return 2;
  if (op == 0x4F || op == 0x50) return 1;
  if (op >= 0x51 && op <= 0x5F) return 2;
  if (op >= 0xA0 && op <= 0xBF) return 2;
  if (op >= 0xC0 && op <= 0xDF) return 3;
  if (op >= 0xE0) return 4;
  switch (op) {
    case 0x68:
      return 11;  // PCM RAM write
    case 0x90:
      return 4;  // DAC stream set-up
    case 0x91:
      return 4;
    case 0x92:
      return 5;
    case 0x93:
      return 10;
    case 0x94:
      return 1;
    case 0x95:
      return 4;
    default:
      return -1;
  }
}

// Serves one parse: it keeps a view of the bytes and a reference to the result, so both must
// outlive it, and the result must start out empty because events and sample counts are added to
// it.
class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, VgmFile& out) : b_(bytes), out_(out) {}

  bool Run(std::string& error) {
    if (b_.size() < 4) return Fail(error, "not a VGM file (too short)");
    if (b_[0] == 0x1F && b_[1] == 0x8B)
      return Fail(error, "gzip-compressed VGM (.vgz); decompress it first");
    if (b_[0] != 'V' || b_[1] != 'g' || b_[2] != 'm' || b_[3] != ' ')
      return Fail(error, "not a VGM file (no \"Vgm \" signature)");
    // The fixed-offset reads below, the highest at 0x34, rely on these 0x40 bytes being there.
    if (b_.size() < kHeaderBase) return Fail(error, "truncated VGM header");

    out_.version = Le32(b_, 0x08);
    if (out_.version < kMinVersion)
      return Fail(error, "VGM version " + VersionText(out_.version) +
                             " cannot hold a YM3812 (1.51 or later needed)");

    const uint32_t data_rel = Le32(b_, 0x34);
    // A zero field means the data starts at 0x40; 0x0C gives the same place, 0x34 + 0x0C. The sum
    // is done in 64 bits so that a huge offset fails the checks below instead of wrapping round.
    const uint64_t data_start = data_rel == 0 ? kHeaderBase : 0x34 + uint64_t{data_rel};
    if (data_start < kHeaderBase) return Fail(error, "data offset points into the header");
    if (data_start > b_.size())
      return Fail(error, "truncated (data offset past the end of the file)");
    data_start_ = static_cast<std::size_t>(data_start);

    // The clock lies at 0x50, so it counts only if the data starts at 0x54 or later. With data at
    // 0x40 those bytes are commands, and the field reads as 0.
    const uint32_t clock_field = HeaderField(kYm3812ClockField);
    if (clock_field == 0) return Fail(error, "not a YM3812 VGM (no YM3812 clock in the header)");
    out_.dual_chip = (clock_field & kDualChipBit) != 0;
    // The two top bits are flags, not part of the rate: 0x40369E99 is a dual-chip file at 0x369E99
    // = 3579545 Hz.
    out_.clock_hz = clock_field & ~kClockFlagBits;
    if (out_.clock_hz < kMinClockHz || out_.clock_hz > kMaxClockHz)
      return Fail(error, "YM3812 clock " + std::to_string(out_.clock_hz) + " Hz is out of range (" +
                             std::to_string(kMinClockHz) + ".." + std::to_string(kMaxClockHz) +
                             ")");

    // The data ends at the end marker; the EOF field and the tag may only shorten it.
    end_ = b_.size();
    const uint32_t eof_rel = Le32(b_, 0x04);
    // An end that is not after the data start, or is past the file, is ignored rather than treated
    // as an error.
    if (eof_rel != 0 && 4 + uint64_t{eof_rel} > data_start_ && 4 + uint64_t{eof_rel} < end_)
      end_ = 4 + static_cast<std::size_t>(eof_rel);
    const uint32_t gd3_rel = Le32(b_, 0x14);
    if (gd3_rel != 0 && 0x14 + uint64_t{gd3_rel} < b_.size()) {
      const std::size_t gd3_at = 0x14 + static_cast<std::size_t>(gd3_rel);
      out_.gd3 = ReadGd3(b_.subspan(gd3_at));
      // A tag placed before the sound data is still read but does not move the end.
      if (gd3_at > data_start_ && gd3_at < end_) end_ = gd3_at;
    }

    const uint32_t loop_rel = Le32(b_, 0x1C);
    // Kept as an absolute offset so that Commands can compare it with its position. An offset into
    // the middle of a command never matches, and the parse then fails below.
    if (loop_rel != 0) loop_at_ = 0x1C + uint64_t{loop_rel};

    if (!Commands(error)) return false;
    if (loop_at_ && !out_.loop_event)
      return Fail(error,
                  "loop offset " + Hex(*loop_at_) + " is not at a command of the sound data");
    return true;
  }

 private:
  static bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
  }

  // Header fields at or after the data start read as 0.
  uint32_t HeaderField(std::size_t at) const { return at + 4 <= data_start_ ? Le32(b_, at) : 0; }

  void AddWait(uint32_t n) {
    if (n == 0) return;
    out_.total_samples += n;
    // True when the loop starts exactly here and no event has followed it yet. Merging would then
    // hide the loop point inside the earlier wait. Wait 735, loop, wait 735 stays as two events,
    // with loop_event 1 and loop_sample 735.
    const bool at_loop = out_.loop_event && *out_.loop_event == out_.events.size();
    if (!out_.events.empty() && !at_loop && out_.events.back().kind == VgmEvent::Kind::kWait &&
        out_.events.back().samples <= UINT32_MAX - n) {
      out_.events.back().samples += n;
    } else {
      out_.events.push_back(VgmEvent::Wait(n));
    }
  }

  bool Commands(std::string& error) {
    std::size_t pos = data_start_;
    while (pos < end_) {
      // Tested before the command is decoded, so a loop offset that points at the end marker also
      // counts. loop_event may then equal events.size().
      if (loop_at_ && *loop_at_ == pos) {
        out_.loop_event = out_.events.size();
        out_.loop_sample = out_.total_samples;
      }
      const uint8_t op = b_[pos];
      if (op == 0x66) return true;
      std::size_t length;  // the whole command, opcode included
      if (op == 0x5A) {
        length = 3;
      } else if (op == 0x61) {
        length = 3;
      } else if (op == 0x62 || op == 0x63 || (op >= 0x70 && op <= 0x8F)) {
        length = 1;
      } else if (op == 0x67) {
        // The block header is seven bytes: the opcode, 0x66, a type and a four-byte size. The
        // checks compare against the bytes left, which cannot underflow because pos is below end_.
        if (end_ - pos < 7) return Truncated(error, op, pos);
        if (b_[pos + 1] != 0x66) return Fail(error, "damaged data block at offset " + Hex(pos));
        // Bit 31 of the size marks a block for the second chip.
        const uint64_t size = Le32(b_, pos + 3) & 0x7FFFFFFF;
        if (end_ - pos - 7 < size) return Truncated(error, op, pos);
        pos += 7 + static_cast<std::size_t>(size);
        continue;
      } else {
        const int operands = OperandBytes(op);
        // Without a known length the start of the next command cannot be found, so the parse has
        // to stop.
        if (operands < 0)
          return Fail(error, "unknown command " + Hex(op) + " at offset " + Hex(pos));
        length = 1 + static_cast<std::size_t>(operands);
      }
      // The operand reads below depend on this check.
      if (end_ - pos < length) return Truncated(error, op, pos);

      if (op == 0x5A) {
        out_.events.push_back(VgmEvent::Write(b_[pos + 1], b_[pos + 2]));
      } else if (op == 0x61) {
        AddWait(static_cast<uint32_t>(b_[pos + 1] | b_[pos + 2] << 8));
      } else if (op == 0x62) {
        // One frame at 60 Hz: 44100 / 60.
        AddWait(735);
      } else if (op == 0x63) {
        // One frame at 50 Hz: 44100 / 50.
        AddWait(882);
      } else if (op >= 0x70 && op <= 0x7F) {
        // Waits 1 to 16 samples, while the 0x80 group below waits 0 to 15, and AddWait drops the
        // zero.
        AddWait((op & 0x0Fu) + 1);
      } else if (op >= 0x80 && op <= 0x8F) {
        AddWait(op & 0x0Fu);  // another chip's DAC byte, then a wait
      }
      pos += length;
    }
    // No end marker: the data simply stops. The loop may point just past the last command.
    if (loop_at_ && *loop_at_ == pos && !out_.loop_event) {
      out_.loop_event = out_.events.size();
      out_.loop_sample = out_.total_samples;
    }
    return true;
  }

  static bool Truncated(std::string& error, uint8_t op, std::size_t pos) {
    return Fail(error, "command " + Hex(op) + " at offset " + Hex(pos) +
                           " is cut off by the end of the data");
  }

  std::span<const uint8_t> b_;
  VgmFile& out_;
  std::size_t data_start_ = 0;
  std::size_t end_ = 0;
  std::optional<uint64_t> loop_at_;
};

}  // namespace

bool ReadVgm(std::span<const uint8_t> bytes, VgmFile& out, std::string& error) {
  // Parsing into a local leaves the caller's `out` unchanged when it fails.
  VgmFile file;
  if (!Parser(bytes, file).Run(error)) return false;
  out = std::move(file);
  return true;
}

uint64_t ChipSamplesAt(uint64_t vgm_time, uint32_t clock_hz) {
  // t * clock can pass 64 bits; split t by the divisor so every product fits.
  constexpr uint64_t kDivisor = uint64_t{ym3812::kCyclesPerSample} * kVgmSampleRate;
  const uint64_t whole = vgm_time / kDivisor;
  const uint64_t rest = vgm_time % kDivisor;
  // Each whole divisor of time adds exactly clock_hz samples, so only the remainder is rounded
  // down and the split costs no accuracy. At 3579545 Hz, t = 44100 has whole 0 and gives 3579545 /
  // 72, rounded down to 49715.
  return whole * clock_hz + rest * clock_hz / kDivisor;
}

}  // namespace klar::vgm
