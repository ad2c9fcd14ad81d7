/*
 * Tests the song's own data without a screen or a player: pattern allocation against a memory
 * budget, moving between patterns, clearing, and note names. The pattern being edited lives in
 * EditBuffer and is copied back to PatternTable when the user moves off it, so several tests
 * compare the two. SongInvariantsHold is called after larger changes as a check on the whole song.
 */
#include "core/song.h"

#include <gtest/gtest.h>

namespace klar {
namespace {

struct FreshSong : ::testing::Test {
  Song song;
  MemoryBudget budget;
  // Gives each test default instruments and one empty pattern, on a budget with its default limit.
  void SetUp() override {
    ResetInstruments(song);
    NewSong(song, budget);
  }
};

TEST_F(FreshSong, StartsWithOneEmptyPatternAndDefaults) {
  EXPECT_EQ(song.PatternCount, 1);
  EXPECT_TRUE(song.PatternTable[0]);
  EXPECT_FALSE(song.PatternTable[1]);
  EXPECT_TRUE(IsEditBufferEmpty(song));
  EXPECT_EQ(song.SongLength, 1);
  EXPECT_EQ(song.RestartPosition, 0);
  EXPECT_EQ(song.InstrumentAt(31), kDefaultInstrument);
  EXPECT_EQ(song.InstrumentNames[30].Text(), std::string(16, ' '));
  EXPECT_TRUE(SongInvariantsHold(song));
}

TEST_F(FreshSong, AllocationNeedsMoreThanOnePatternFree) {
  // Exactly one pattern of room left: refused; one byte more: granted.
  budget.limit_bytes = 2 * kPatternBytes;
  EXPECT_EQ(LargestFreeBlock(song, budget), kPatternBytes);
  EXPECT_FALSE(AllocatePattern(song, budget));
  EXPECT_EQ(song.PatternCount, 1);
  budget.limit_bytes += 1;
  EXPECT_TRUE(AllocatePattern(song, budget));
  EXPECT_EQ(song.PatternCount, 2);
}

// Fills the song to kMaxPatterns; the next request fails on the count.
TEST_F(FreshSong, DefaultBudgetHoldsAllPatterns) {
  while (song.PatternCount < kMaxPatterns) ASSERT_TRUE(AllocatePattern(song, budget));
  EXPECT_FALSE(AllocatePattern(song, budget));
  EXPECT_TRUE(SongInvariantsHold(song));
}

TEST_F(FreshSong, PgDnAllocatesAndPgUpFreesOnlyAnEmptyLastPattern) {
  EXPECT_TRUE(NextPatternByNumber(song, budget));
  EXPECT_EQ(song.CurrentPattern, 1);
  EXPECT_EQ(song.PatternCount, 2);
  PreviousPatternByNumber(song);  // pattern 1 was empty: freed
  EXPECT_EQ(song.CurrentPattern, 0);
  EXPECT_EQ(song.PatternCount, 1);

  NextPatternByNumber(song, budget);
  // Goes into the edit buffer only; finding it in the table after the move proves the write-back.
  song.EditBuffer.At(3, 2).note = 13;
  PreviousPatternByNumber(song);  // not empty: kept and written back
  EXPECT_EQ(song.PatternCount, 2);
  EXPECT_EQ(song.PatternTable[1]->At(3, 2).note, 13);
  EXPECT_TRUE(SongInvariantsHold(song));
}

TEST_F(FreshSong, PgDnOutOfMemoryStaysAndPgDnAt63DoesNothing) {
  budget.limit_bytes = 2 * kPatternBytes;  // no room for a second pattern
  // An unsaved edit, which the refused move must not lose.
  song.EditBuffer.At(0, 0).note = 5;
  EXPECT_FALSE(NextPatternByNumber(song, budget));
  EXPECT_EQ(song.CurrentPattern, 0);
  EXPECT_EQ(song.EditBuffer.At(0, 0).note, 5);

  budget = MemoryBudget{};
  while (song.CurrentPattern < 63) NextPatternByNumber(song, budget);
  EXPECT_EQ(song.PatternCount, 64);
  // Staying on the last pattern is reported as success, unlike running out of memory.
  EXPECT_TRUE(NextPatternByNumber(song, budget));
  EXPECT_EQ(song.CurrentPattern, 63);
}

TEST_F(FreshSong, ClearAllKeepsEditorPositionAndTempo) {
  // The tempo, row and instrument set here must survive ClearAll, while the order list, length,
  // instrument data and arpeggios go back to their defaults.
  song.Bpm = 200;
  song.CurrentRow = 17;
  song.CurrentInstrument = 9;
  song.OrderList[5] = 3;
  song.SongLength = 9;
  song.InstrumentAt(2)[0] = 0x0E;
  song.Arpeggios.commands[1] = 255;
  NextPatternByNumber(song, budget);
  ClearAll(song);
  EXPECT_EQ(song.PatternCount, 1);
  EXPECT_EQ(song.CurrentPattern, 0);
  EXPECT_EQ(song.OrderList[5], 0);
  EXPECT_EQ(song.SongLength, 1);
  EXPECT_EQ(song.InstrumentAt(2), kDefaultInstrument);
  EXPECT_EQ(song.Arpeggios.commands[1], 0);
  EXPECT_EQ(song.Bpm, 200);
  EXPECT_EQ(song.CurrentRow, 17);
  EXPECT_EQ(song.CurrentInstrument, 9);
  EXPECT_TRUE(SongInvariantsHold(song));
}

// Note 0 is blank and the rest count from 1, twelve to an octave. For 58, 57 = 4 * 12 + 9, the
// tenth name of octave 4, which is A.
TEST(NoteNames, TableAndDigits) {
  EXPECT_EQ(NoteName(0), "   ");
  EXPECT_EQ(NoteName(1), "C-0");
  EXPECT_EQ(NoteName(2), "C#0");
  EXPECT_EQ(NoteName(12), "B-0");
  EXPECT_EQ(NoteName(13), "C-1");
  EXPECT_EQ(NoteName(58), "A-4");
  EXPECT_EQ(NoteName(96), "B-7");
  EXPECT_EQ(kDigits.size(), 32u);
  EXPECT_EQ(kDigits[31], 'V');
}

}  // namespace
}  // namespace klar
