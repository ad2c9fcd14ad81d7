/*
 * Checks the importer at two levels: single four-byte events turned into pattern cells, and whole
 * module images built in memory and read into a song. Event packs the bytes, PutEvent places them
 * in an image from ModuleBytes, and ImportModule reads that image into the fixture's song.
 * Accepted modules are checked by their cells, counts and limits; refused ones must give the
 * expected message and leave the song as it was.
 */
#include "songfile/module_import.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "songfile/song_file.h"

namespace klar {
namespace {

using testing::FileBytes;
using testing::FreshSong;
using testing::ModuleBytes;
using testing::PutEvent;

PatternCell Convert(std::vector<uint8_t> event) {
  return ConvertModuleEvent(std::span<const uint8_t, 4>(event.data(), 4));
}

// A period as the two low nibbles of b0 and b1, with a sample and an effect.
std::vector<uint8_t> Event(int period, int sample, int effect, int parameter) {
  // The sample number is split over two bytes and the period over two: 428 is 0x1AC, so Event(428,
  // 0x1F, 0xC, 0x20) gives 11 AC FC 20. Periods must stay below 4096 and effects below 16, or they
  // spill into the sample bits.
  return {static_cast<uint8_t>((sample & 0xF0) | (period >> 8)),
          static_cast<uint8_t>(period & 0xFF), static_cast<uint8_t>((sample & 0x0F) << 4 | effect),
          static_cast<uint8_t>(parameter)};
}

// Halving the period raises the note by 12: 856, 428 and 214 give 25, 37 and 49. A volume is
// limited to 64 and comes out as the two digits of 0x20 + volume / 2, so 32 gives 3, 0 and 255
// gives 4, 0. A sample above 31 becomes instrument 0, while note and effect stay.
TEST(ModuleEvent, Conversions) {
  struct Case {
    const char* what;
    std::vector<uint8_t> event;
    PatternCell cell;
  } cases[] = {
      {"C-3", Event(428, 1, 0, 0), {37, 1, 0, 0, 0}},
      {"C-2", Event(856, 0, 0, 0), {25, 0, 0, 0, 0}},
      {"B-4", Event(113, 0, 0, 0), {60, 0, 0, 0, 0}},
      {"period not in the table", Event(850, 7, 3, 0x21), {0, 7, 3, 2, 1}},
      {"period 0", Event(0, 2, 0xF, 0x06), {0, 2, 0xF, 0, 6}},
      {"sample 31, volume 32", Event(0, 0x1F, 0xC, 0x20), {0, 31, 0xC, 3, 0}},
      {"volume 0", Event(0, 0, 0xC, 0), {0, 0, 0xC, 2, 0}},
      {"volume 64", Event(0, 0, 0xC, 0x40), {0, 0, 0xC, 4, 0}},
      {"volume 255 is limited", Event(0, 0, 0xC, 0xFF), {0, 0, 0xC, 4, 0}},
      {"extended effect dropped", Event(254, 3, 0xE, 0x61), {46, 3, 0, 0, 0}},
      {"sample 32 is none", Event(428, 0x20, 0, 0), {37, 0, 0, 0, 0}},
      {"sample 0xF1", Event(428, 0xF1, 0xB, 0x02), {37, 0, 0xB, 0, 2}},
      {"arpeggio kept", Event(214, 16, 0, 0x37), {49, 16, 0, 3, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.event), c.cell) << c.what;
}

struct Import : FreshSong {};

TEST_F(Import, FourChannelModule) {
  song.InstrumentAt(2)[0] = 0x0E;
  song.InstrumentNames[0].length = 3;
  song.Arpeggios.notes[4] = 9;
  song.RestartPosition = 2;
  song.Bpm = 200;
  song.Speed = 3;
  song.CurrentInstrument = 7;
  // The highest entry inside the length, 2, asks for three patterns. The 9 must not raise that
  // count, yet it stays in OrderList because it is below 64.
  FileBytes module = ModuleBytes("M.K.", 4, 3, {0, 2, 1, 9}, 3);  // 9 lies past the length
  PutEvent(module, 4, 0, 0, 0, Event(428, 1, 0, 0));
  PutEvent(module, 4, 2, 63, 3, Event(113, 4, 0xC, 0x10));
  PutEvent(module, 4, 1, 5, 2, Event(856, 0, 0, 0));
  ASSERT_TRUE(ImportModule(module.Bytes(), song, budget, error)) << error;
  EXPECT_TRUE(SongInvariantsHold(song));
  EXPECT_EQ(song.PatternCount, 3);
  EXPECT_EQ(song.SongLength, 3);
  EXPECT_EQ(song.OrderList[1], 2);
  EXPECT_EQ(song.OrderList[3], 9);
  EXPECT_EQ(song.PatternTable[0]->At(0, 0), (PatternCell{37, 1, 0, 0, 0}));
  // Volume 0x10 is 16, and 0x20 + 16 / 2 = 0x28 gives the digits 2 and 8.
  EXPECT_EQ(song.PatternTable[2]->At(63, 3), (PatternCell{60, 4, 0xC, 2, 8}));
  EXPECT_EQ(song.PatternTable[1]->At(5, 2).note, 25);
  for (int q = 0; q < 3; ++q)
    for (int row = 0; row < kRows; ++row)
      for (int ch = 4; ch < kChannels; ++ch)
        EXPECT_EQ(song.PatternTable[q]->At(row, ch), PatternCell{});
  EXPECT_EQ(song.EditBuffer, *song.PatternTable[0]);
  EXPECT_EQ(song.Bpm, 125);
  EXPECT_EQ(song.CallsPerSecond, 50);
  EXPECT_EQ(song.Speed, 6);
  // Kept from the song before.
  EXPECT_EQ(song.InstrumentAt(2)[0], 0x0E);
  EXPECT_EQ(song.InstrumentNames[0].length, 3);
  EXPECT_EQ(song.Arpeggios.notes[4], 9);
  EXPECT_EQ(song.RestartPosition, 2);
  EXPECT_EQ(song.CurrentInstrument, 7);
}

TEST_F(Import, SignaturesGiveTheChannelCount) {
  for (auto [signature, channels] :
       {std::pair{"M.K.", 4}, std::pair{"FLT4", 4}, std::pair{"6CHN", 6}, std::pair{"8CHN", 8},
        std::pair{"FLT8", 8}}) {
    FileBytes module = ModuleBytes(signature, channels, 1, {0}, 1);
    // Row 1 rather than row 0 makes the row stride matter: it starts at byte 16 of the pattern
    // with four channels and at byte 24 with six, so a wrong channel count would read other cells.
    for (int ch = 0; ch < channels; ++ch)
      PutEvent(module, channels, 0, 1, ch, Event(428, ch + 1, 0, 0));
    ASSERT_TRUE(ImportModule(module.Bytes(), song, budget, error)) << signature << ": " << error;
    for (int ch = 0; ch < kChannels; ++ch)
      EXPECT_EQ(song.PatternTable[0]->At(1, ch).instrument, ch < channels ? ch + 1 : 0)
          << signature << " channel " << ch;
  }
}

TEST_F(Import, RefusedModulesLeaveTheSong) {
  song.PatternTable[0]->At(0, 0).note = 50;
  song.EditBuffer.At(0, 0).note = 51;
  song.OrderList[0] = 0;
  song.SongLength = 1;
  const std::vector<uint8_t> before = SerializeSong(song);
  // Patterns follow a 1084-byte header and take 1024 bytes with four channels (64 rows * 4 * 4) or
  // 1536 with six. The 6CHN case keeps one and a half of its two patterns; the last case lacks
  // only the final byte.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"15-sample module", ModuleBytes("\0\0\0\0", 4, 1, {0}, 1).Bytes(), "Bad file format!"},
      {"unknown signature", ModuleBytes("M!K!", 4, 1, {0}, 1).Bytes(), "Bad file format!"},
      {"lower-case signature", ModuleBytes("m.k.", 4, 1, {0}, 1).Bytes(), "Bad file format!"},
      {"shorter than the header", ModuleBytes("M.K.", 4, 1, {0}, 1).Cut(1083).Bytes(),
       "Bad file format!"},
      {"song length 0", ModuleBytes("M.K.", 4, 0, {0}, 1).Bytes(), "Bad song length in module!"},
      {"song length 129", ModuleBytes("M.K.", 4, 129, {0}, 1).Bytes(),
       "Bad song length in module!"},
      {"pattern 64", ModuleBytes("M.K.", 4, 2, {0, 64}, 1).Bytes(),
       "Module has too many patterns!"},
      {"short of its patterns",
       ModuleBytes("6CHN", 6, 2, {0, 1}, 2).Cut(1084 + 3 * 1536 / 2).Bytes(),
       "Damaged module file!"},
      {"one byte short", ModuleBytes("M.K.", 4, 1, {1}, 2).Cut(1084 + 2 * 1024 - 1).Bytes(),
       "Damaged module file!"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(ImportModule(c.bytes, song, budget, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    EXPECT_EQ(SerializeSong(song), before) << c.what;
    // The serialized bytes hold one note per cell, so they cannot show both the 50 in slot 0 and
    // the 51 here; the edit buffer needs its own check.
    EXPECT_EQ(song.EditBuffer.At(0, 0).note, 51) << c.what;
  }
}

TEST_F(Import, LimitsAndEdges) {
  // 64 patterns and song length 128 fit; a junk order entry past the length is limited.
  std::vector<uint8_t> order(128, 0);
  order[127] = 63;
  FileBytes module = ModuleBytes("8CHN", 8, 128, order, 64);
  ASSERT_TRUE(ImportModule(module.Bytes(), song, budget, error)) << error;
  EXPECT_EQ(song.PatternCount, 64);
  EXPECT_EQ(song.SongLength, 128);

  // Imported over the 64-pattern song, so the count has to drop back to 1. Entry 200 lies past the
  // length: it adds no patterns and is stored as 63, the highest slot number.
  FileBytes past = ModuleBytes("M.K.", 4, 1, {0, 200}, 1);
  ASSERT_TRUE(ImportModule(past.Bytes(), song, budget, error)) << error;
  EXPECT_EQ(song.PatternCount, 1);
  EXPECT_EQ(song.OrderList[1], 63);
  EXPECT_TRUE(SongInvariantsHold(song));

  MemoryBudget small;
  // Order entry 5 calls for six patterns, twice what this limit allows.
  small.limit_bytes = 3 * kPatternBytes;
  FileBytes big = ModuleBytes("M.K.", 4, 1, {5}, 6);
  EXPECT_FALSE(ImportModule(big.Bytes(), song, small, error));
  EXPECT_EQ(error, "Out of Memory!");
  EXPECT_EQ(song.PatternCount, 1);
}

}  // namespace
}  // namespace klar
