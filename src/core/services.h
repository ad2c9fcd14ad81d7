// Services the program takes from the operating system: files and directories (see
// core/file_system.h) and working memory counted against the song's budget.
#pragma once

#include <cstddef>

#include "core/file_system.h"
#include "core/song.h"

namespace klar {

// Working memory other than patterns (requester screens, the compressed save's block),
// counted against the same budget as the patterns.
bool TakeMemory(const Song& song, MemoryBudget& budget, std::size_t bytes);
void ReleaseMemory(MemoryBudget& budget, std::size_t bytes);

}  // namespace klar
