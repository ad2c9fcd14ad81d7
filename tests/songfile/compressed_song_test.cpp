/*
 * Encodes songs into byte vectors and compares them with sizes and bytes worked out by hand; the
 * last test saves through a file system that can be made to fail. The expected layout is a 20-byte
 * header, 11 bytes for each used instrument, a two-byte offset for each song position, then the
 * patterns. An empty cell takes one byte, so an empty pattern with nine channels on takes 576.
 * Offsets count from the start of the output, so a longer instrument part moves everything after
 * it.
 */
#include "songfile/compressed_song.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace klar {
namespace {

using testing::FaultyFileSystem;
using testing::FreshSong;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

constexpr VoiceFlags kAllOn = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// Low byte first; both at and at + 1 must lie inside the vector.
uint16_t WordAt(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct Compressed : FreshSong {
  std::vector<uint8_t> bytes;
  void Patterns(int count) {
    while (song.PatternCount < count) ASSERT_TRUE(AllocatePattern(song, budget));
  }
  // The encoded bytes of row 0 of the first written pattern, for a song of one pattern.
  std::vector<uint8_t> FirstBytes(std::size_t n) {
    // The word at 12 equals the offset stored for song position 0, which need not be the first
    // pattern in the output.
    const std::size_t at = WordAt(bytes, 12);
    return {bytes.begin() + at, bytes.begin() + at + n};
  }
};

TEST_F(Compressed, EmptySongHeader) {
  song.RestartPosition = 0;
  song.CallsPerSecond = 50;
  ASSERT_TRUE(EncodeCompressedSong(song, kAllOn, bytes, error)) << error;
  ASSERT_EQ(bytes.size(), 598u);  // 20 + 0 + 2 + 576
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CKLA");
  EXPECT_EQ(WordAt(bytes, 4), 3);
  // One bit per channel from the top down: nine channels fill bits 15 to 7.
  EXPECT_EQ(WordAt(bytes, 6), 0xFF80);
  EXPECT_EQ(WordAt(bytes, 8), 20);
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[11], 0);
  EXPECT_EQ(WordAt(bytes, 12), 22);
  EXPECT_EQ(WordAt(bytes, 20), 22);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 14, bytes.begin() + 20)),
            (std::vector<uint8_t>{0, 7, 0, 0, 0, 50}));
  EXPECT_TRUE(std::all_of(bytes.begin() + 22, bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Compressed, OneChannelOnWritesSixtyFourCells) {
  VoiceFlags only_first{};
  only_first[0] = 1;
  ASSERT_TRUE(EncodeCompressedSong(song, only_first, bytes, error)) << error;
  EXPECT_EQ(WordAt(bytes, 6), 0x8000);
  EXPECT_EQ(bytes.size(), 22u + 64u);
}

TEST_F(Compressed, CellForms) {
  // Of these 15 bytes only the first 11 are expected in the output.
  song.InstrumentAt(5) = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  auto& p = *song.PatternTable[0];
  p.At(0, 0) = {37, 5, 0, 0, 0};   // note and instrument
  p.At(0, 1) = {0, 0, 0xF, 0, 6};  // command only
  p.At(0, 2) = {1, 0, 0, 3, 7};    // note with an arpeggio
  p.At(0, 3) = {12, 0, 0, 0, 0};   // note only
  p.At(0, 4) = {0, 5, 0xA, 0, 1};  // instrument and command
  p.At(0, 5) = {63, 0, 0, 0, 0};   // the highest note the form holds
  song.RestartPosition = 9;
  // Does not fit in a byte; only the low one, 0x65, is stored at offset 19.
  song.CallsPerSecond = 0x165;
  ASSERT_TRUE(EncodeCompressedSong(song, kAllOn, bytes, error)) << error;
  EXPECT_EQ(WordAt(bytes, 8), 31);  // one instrument record
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 31)),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(bytes[18], 9);
  EXPECT_EQ(bytes[19], 0x65);
  // Instrument 5 is the only one used and becomes 1. Note 37 is 0x25, and with 0x40 added for a
  // following instrument it gives 65 01. The command alone takes FF 06. Note 1 with arpeggio 37
  // takes the full form: 0x80 plus the note, instrument, command, parameter. A note alone is one
  // byte, and the two zeros at the end are the empty channels 6 and 7.
  EXPECT_EQ(FirstBytes(16), (std::vector<uint8_t>{0x65, 0x01, 0xFF, 0x06, 0x81, 0x00, 0x00, 0x37,
                                                  0x0C, 0x80, 0x01, 0x0A, 0x01, 0x3F, 0x00, 0x00}));
}

TEST_F(Compressed, InstrumentsAreRenumberedAndMutedChannelsLeftOut) {
  for (int i = 1; i <= kInstrumentCount; ++i) song.InstrumentAt(i)[0] = static_cast<uint8_t>(i);
  auto& p = *song.PatternTable[0];
  p.At(0, 0) = {0, 20, 0, 0, 0};
  p.At(0, 1) = {0, 9, 0, 0, 0};
  p.At(1, 1) = {0, 20, 0, 0, 0};
  p.At(0, 2) = {0, 3, 0, 0, 0};  // muted below: not written, not counted
  VoiceFlags voices = kAllOn;
  voices[2] = 0;
  ASSERT_TRUE(EncodeCompressedSong(song, voices, bytes, error)) << error;
  // 0xFF80 with bit 13 cleared, the bit of channel 2.
  EXPECT_EQ(WordAt(bytes, 6), 0xDF80);
  ASSERT_EQ(WordAt(bytes, 8), 20 + 2 * 11);
  EXPECT_EQ(bytes[20], 9);  // lowest used instrument first
  EXPECT_EQ(bytes[20 + 11], 20);
  // Instrument 20 is met first but becomes 2, because numbers follow the order of the instruments
  // and not of their use.
  EXPECT_EQ(FirstBytes(4), (std::vector<uint8_t>{0x40, 2, 0x40, 1}));
  // Eight channels of 64 one-byte cells, plus one more byte for each of the three cells that name
  // an instrument.
  EXPECT_EQ(bytes.size(), 20u + 22 + 2 + 64 * 8 + 3);
}

TEST_F(Compressed, OrderListSharesPatternsAndSkipsUnreached) {
  Patterns(3);
  song.PatternTable[1]->At(0, 0).note = 2;
  song.PatternTable[2]->At(0, 0).note = 3;  // not reached
  song.OrderList[0] = 0;
  song.OrderList[1] = 1;
  song.OrderList[2] = 0;
  song.OrderList[3] = 1;
  // Lies past SongLength, so it must not bring pattern 2 into the output.
  song.OrderList[4] = 2;
  song.SongLength = 4;
  ASSERT_TRUE(EncodeCompressedSong(song, kAllOn, bytes, error)) << error;
  const std::size_t first = 20 + 8;
  EXPECT_EQ(WordAt(bytes, 20), first);
  EXPECT_EQ(WordAt(bytes, 22), first + 576);
  EXPECT_EQ(WordAt(bytes, 24), first);
  EXPECT_EQ(WordAt(bytes, 26), first + 576);
  EXPECT_EQ(bytes[first + 576], 2);
  EXPECT_EQ(bytes.size(), first + 2 * 576);
}

TEST_F(Compressed, PatternsInAscendingOrderAndUnallocatedAsEmpty) {
  Patterns(2);
  song.PatternTable[1]->At(0, 0).note = 2;
  song.OrderList[0] = 40;  // never allocated
  song.OrderList[1] = 1;
  song.SongLength = 2;
  ASSERT_TRUE(EncodeCompressedSong(song, kAllOn, bytes, error)) << error;
  const std::size_t first = 20 + 4;
  EXPECT_EQ(WordAt(bytes, 22), first);  // pattern 1 comes before pattern 40
  EXPECT_EQ(WordAt(bytes, 20), first + 576);
  // Follows position 0, which plays pattern 40, although pattern 1 is stored before it.
  EXPECT_EQ(WordAt(bytes, 12), first + 576);
  EXPECT_EQ(bytes[first], 2);
  EXPECT_EQ(bytes.size(), first + 2 * 576);
}

TEST_F(Compressed, RefusesWhatTheFormCannotHold) {
  song.PatternTable[0]->At(9, 4).note = 64;  // D#5
  EXPECT_FALSE(EncodeCompressedSong(song, kAllOn, bytes, error));
  EXPECT_EQ(error, "Notes above D-5 can't be compressed!");
  // A refusal leaves no partial output behind.
  EXPECT_TRUE(bytes.empty());
  VoiceFlags voices = kAllOn;
  voices[4] = 0;  // on a muted channel it is not written, so it does not matter
  EXPECT_TRUE(EncodeCompressedSong(song, voices, bytes, error)) << error;

  // 30 patterns of 9 channels of four-byte cells: far beyond the working block.
  Patterns(30);
  song.SongLength = 30;
  for (int q = 0; q < 30; ++q) {
    song.OrderList[q] = static_cast<uint8_t>(q);
    // Any instrument or command next to a note forces the four-byte form, 2304 bytes a pattern.
    // Filling the cells also removes note 64 from pattern 0, which would otherwise be refused
    // first.
    for (auto& cell : song.PatternTable[q]->cells) cell = {1, 1, 1, 1, 1};
  }
  EXPECT_FALSE(EncodeCompressedSong(song, kAllOn, bytes, error));
  EXPECT_EQ(error, "Song too big to compress!");
  song.SongLength = 28;  // 20 + 11 + 56 + 28 x 2304 = 64599 bytes: fits
  ASSERT_TRUE(EncodeCompressedSong(song, kAllOn, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), 64599u);
}

TEST_F(Compressed, SaveTakesTheBlockAndWritesSafely) {
  TempDir dir;
  FaultyFileSystem files;
  const std::string path = dir.File("tune.klc");
  // Changed in EditBuffer only, not in the pattern table.
  song.EditBuffer.At(0, 0).note = 5;
  ASSERT_TRUE(SaveCompressedSongFile(files, path, song, kAllOn, budget, error)) << error;
  EXPECT_EQ(budget.other_bytes_in_use, 0u);
  const auto written = ReadAll(path);
  ASSERT_EQ(written.size(), 598u);
  EXPECT_EQ(written[22], 5);  // the EditBuffer was written back first

  // Less than the 598 bytes needed, so the write breaks off partway and the earlier file must
  // survive unchanged.
  files.write_limit = 100;
  EXPECT_FALSE(SaveCompressedSongFile(files, path, song, kAllOn, budget, error));
  EXPECT_EQ(error.rfind("I/O Error!", 0), 0u) << error;
  EXPECT_EQ(ReadAll(path), written);

  MemoryBudget tight;
  tight.limit_bytes = kPatternBytes + kCompressedBlockBytes - 1;  // one byte short
  // Lifts the write limit again, so that only the memory budget can make this save fail.
  files.write_limit = static_cast<std::size_t>(-1);
  EXPECT_FALSE(SaveCompressedSongFile(files, dir.File("other.klc"), song, kAllOn, tight, error));
  EXPECT_EQ(error, "Out of Memory!");
  EXPECT_FALSE(files.FileExists(dir.File("other.klc")));
  // One for the good save and one for the save that broke off.
  EXPECT_EQ(files.creates, 2);  // no file was even begun
}

}  // namespace
}  // namespace klar
