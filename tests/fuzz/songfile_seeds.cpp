// Writes a small seed corpus for song_fuzz ("song DIR") or module_fuzz ("module DIR"):
// one file of every song version, or one module of every signature, each with a few
// notes, instruments and commands in it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/song.h"
#include "songfile/song_file.h"

namespace {

// The low byte goes first: 0x0102 stored at offset 10 puts 02 at 10 and 01 at 11.
void Put16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Closes the file even after a short write, and treats a failed close as a failure because
// buffered bytes may only reach the disk then.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

// Older versions: instrument record size, where PatternCount lies, arpeggios present.
struct Version {
  int number;
  std::size_t record, count_at;
  bool arpeggios;
};
// The offsets follow from the record size: the order list begins at 5 + 31 * 11 + 496 = 842, and
// 970 leaves 128 bytes for it. With 15-byte records the same sums give 966 and 1094. Version 1
// leaves 255 bytes, hence 1097.
constexpr Version kVersions[] = {{1, 11, 1097, false},
                                 {2, 11, 970, false},
                                 {3, 11, 970, false},
                                 {4, 15, 1094, false},
                                 {5, 15, 1094, true}};

// Builds the file by hand at fixed offsets, with zero wherever nothing is set. The buffer holds
// two patterns, of which only the first gets cells.
std::vector<uint8_t> OldSong(const Version& v) {
  const std::size_t patterns_at = v.count_at + 6 + (v.arpeggios ? 512 : 0);
  std::vector<uint8_t> bytes(patterns_at + 2 * klar::kPatternBytes, 0);
  bytes[0] = 'K', bytes[1] = 'l', bytes[2] = 'A', bytes[3] = 'r';
  bytes[4] = static_cast<uint8_t>(v.number);
  for (std::size_t i = 0; i < 31 * v.record; ++i) bytes[5 + i] = static_cast<uint8_t>(i * 13);
  bytes[5 + 31 * v.record] = 4;  // first name's length
  const std::size_t order_at = 5 + 31 * v.record + 496;
  bytes[order_at + 1] = 1;
  Put16(bytes, v.count_at, 2);
  bytes[v.count_at + 2] = 2;
  Put16(bytes, v.count_at + 4, 50);
  // Step 7 shares no factor with 64 or 9, so the cells spread over all rows and channels. The
  // moduli bound the values: cell 77 gets 6, 13, 13, 1, 2.
  for (int cell = 0; cell < 64 * 9; cell += 7) {
    uint8_t* at = &bytes[patterns_at + cell * 5];
    at[0] = static_cast<uint8_t>(1 + cell % 72), at[1] = static_cast<uint8_t>(cell % 32);
    at[2] = static_cast<uint8_t>(cell % 16), at[3] = 1, at[4] = 2;
  }
  return bytes;
}

std::vector<uint8_t> CurrentSong() {
  klar::Song song;
  klar::MemoryBudget budget;
  klar::ResetInstruments(song);
  klar::NewSong(song, budget);
  // PatternTable[1] is written further down, so the second pattern has to be allocated first.
  klar::AllocatePattern(song, budget);
  song.OrderList[1] = 1;
  song.SongLength = 2;
  song.Arpeggios.commands[1] = 11, song.Arpeggios.notes[1] = 12;
  song.Arpeggios.commands[2] = 254, song.Arpeggios.notes[2] = 1;
  song.InstrumentAt(1)[klar::instrument_byte::kArpeggioStart] = 1;
  song.PatternTable[1]->At(0, 0) = {37, 1, 0xF, 0, 3};
  song.PatternTable[0]->At(5, 8) = {96, 31, 0xC, 2, 0};
  return klar::SerializeSong(song);
}

// After 1084 header bytes come two patterns of 64 rows with 4 bytes per channel. The orders 0, 1,
// 0 have 1 as their highest pattern, which matches the two stored.
std::vector<uint8_t> Module(const char* signature, int channels) {
  std::vector<uint8_t> bytes(1084 + 2 * 256 * channels, 0);
  bytes[950] = 3;
  bytes[952] = 0, bytes[953] = 1, bytes[954] = 0;
  for (int i = 0; i < 4; ++i) bytes[1080 + i] = static_cast<uint8_t>(signature[i]);
  const uint16_t periods[] = {856, 428, 214, 113, 850, 0};
  for (int e = 0; e < 2 * 64 * channels; e += 5) {
    uint8_t* at = &bytes[1084 + e * 4];
    const uint16_t period = periods[e % 6];
    const int sample = e % 40;
    // The sample number is split over two bytes around the 12-bit period. For e = 25, sample 25
    // (0x19) and period 428 (0x1AC) give 0x11, 0xAC, 0x99, 0x4B. At e = 35 the sample is 35, above
    // the 31 a module has.
    at[0] = static_cast<uint8_t>((sample & 0xF0) | period >> 8);
    at[1] = static_cast<uint8_t>(period & 0xFF);
    at[2] = static_cast<uint8_t>((sample & 0x0F) << 4 | (e % 16));
    at[3] = static_cast<uint8_t>(e * 3);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songfile_seeds song|module DIR\n");
    return 2;
  }
  const std::string kind = argv[1], dir = argv[2];
  bool ok = true;
  if (kind == "song") {
    // The call is evaluated whatever ok holds, so one failed file does not keep the others from
    // being written.
    for (const Version& v : kVersions)
      ok &= WriteFile(dir + "/v" + std::to_string(v.number) + ".kla", OldSong(v));
    ok &= WriteFile(dir + "/v6.kla", CurrentSong());
  } else if (kind == "module") {
    const struct {
      const char* signature;
      int channels;
    } kinds[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"FLT8", 8}};
    for (const auto& k : kinds)
      ok &= WriteFile(dir + "/" + k.signature + ".mod", Module(k.signature, k.channels));
  } else {
    std::fprintf(stderr, "songfile_seeds: unknown kind %s\n", kind.c_str());
    return 2;
  }
  if (!ok) std::fprintf(stderr, "songfile_seeds: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
