/*
 * Keeps the count of bytes in use in the budget and allocates nothing itself.
 */
#include "core/services.h"

#include <algorithm>

namespace klar {

bool TakeMemory(const Song& song, MemoryBudget& budget, std::size_t bytes) {
  if (LargestFreeBlock(song, budget) < bytes) return false;
  budget.other_bytes_in_use += bytes;
  return true;
}

void ReleaseMemory(MemoryBudget& budget, std::size_t bytes) {
  // Capped at the current count, so the unsigned value stops at zero.
  budget.other_bytes_in_use -= std::min(bytes, budget.other_bytes_in_use);
}

}  // namespace klar
