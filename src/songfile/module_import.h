// Import of the notes of 4-, 6- and 8-channel Amiga modules. The module's samples are not
// read: sample numbers become instrument numbers, and the song keeps its own instruments,
// names, arpeggio list and restart position.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/file_system.h"
#include "core/song.h"

namespace klar {

constexpr std::size_t kModuleSignatureAt = 1080;
constexpr std::size_t kModulePatternsAt = 1084;
// The longest prefix an import can use: 64 patterns of 8 channels.
constexpr std::size_t kModuleMaxBytes = kModulePatternsAt + kMaxPatterns * 256 * 8;

inline constexpr const char* kBadFormatMessage = "Bad file format!";
inline constexpr const char* kBadModuleLengthMessage = "Bad song length in module!";
inline constexpr const char* kTooManyPatternsMessage = "Module has too many patterns!";
inline constexpr const char* kDamagedModuleMessage = "Damaged module file!";

// Channels for a signature ("M.K.", "FLT4": 4; "6CHN": 6; "8CHN", "FLT8": 8); 0 otherwise.
int ModuleChannelCount(std::span<const uint8_t, 4> signature);

// One 4-byte module event as a pattern cell.
PatternCell ConvertModuleEvent(std::span<const uint8_t, 4> event);

// Replaces patterns, PatternCount, OrderList and SongLength with the module's. Refused
// (false, song untouched): an unknown signature, a song length of 0 or above 128, a pattern
// number of 64 or more within the song length, a file shorter than its patterns, or no
// memory for them. Order entries past the song length above 63 are limited to 63.
// On success: pattern 0 in the EditBuffer, CurrentPattern and CurrentRow 0, Bpm 125,
// CallsPerSecond 50, Speed 6; voices and the tick rate are the caller's.
bool ImportModule(std::span<const uint8_t> bytes, Song& song, const MemoryBudget& budget,
                  std::string& error);

bool ImportModuleFile(FileSystem& files, const std::string& path, Song& song,
                      const MemoryBudget& budget, std::string& error);

}  // namespace klar
