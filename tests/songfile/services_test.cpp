/*
 * Checks that patterns and other blocks draw on one byte limit: a refused TakeMemory takes
 * nothing, and AllocatePattern, refused with exactly one pattern of room, succeeds once
 * ReleaseMemory has returned the other bytes.
 */
#include "core/services.h"

#include <gtest/gtest.h>

namespace klar {
namespace {

TEST(Memory, OtherBlocksShareThePatternBudget) {
  Song song;
  MemoryBudget budget;
  budget.limit_bytes = 4 * kPatternBytes;
  ASSERT_TRUE(AllocatePattern(song, budget));
  EXPECT_FALSE(TakeMemory(song, budget, 3 * kPatternBytes + 1));
  EXPECT_EQ(budget.other_bytes_in_use, 0u);
  ASSERT_TRUE(TakeMemory(song, budget, 2 * kPatternBytes));
  EXPECT_FALSE(AllocatePattern(song, budget));  // exactly one pattern of room left
  ReleaseMemory(budget, 2 * kPatternBytes);
  EXPECT_TRUE(AllocatePattern(song, budget));
}

}  // namespace
}  // namespace klar
