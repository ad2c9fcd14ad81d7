// The native song file: written as version 6, versions 1 to 6 read.
//
// Loading builds the new song aside and replaces the song in memory only when the whole file
// was read, so a refused file leaves the song exactly as it was. Values a readable file holds
// outside the song model are limited (see ParseSong), so that old songs still open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/song.h"

namespace klar {

constexpr uint8_t kSongFileVersion = 6;
constexpr std::size_t kSongFileHeaderBytes = 1612;  // version 6, before the patterns
// The longest prefix of any version that a load can use.
constexpr std::size_t kSongFileMaxBytes = kSongFileHeaderBytes + kMaxPatterns * kPatternBytes;

// Messages for line 4 of the screen.
inline constexpr const char* kNotSongFileMessage = "Not a song file!";
inline constexpr const char* kUnknownVersionMessage = "Unknown song file version!";
inline constexpr const char* kDamagedSongMessage = "Damaged song file!";
inline constexpr const char* kOutOfMemoryMessage = "Out of Memory!";
inline constexpr const char* kIoErrorMessage = "I/O Error!";

// The version-6 bytes of the song as its PatternTable holds it (the caller writes the
// EditBuffer back first; SaveSongFile does).
std::vector<uint8_t> SerializeSong(const Song& song);

// Reads a song file of version 1 to 6 into `song`. Refused (false, song untouched): no
// "KlAr" magic, a version outside 1..6, PatternCount 0 or above 64, a file shorter than its
// fields, or no memory for the patterns. Limited on reading: SongLength 0 -> 1 and above
// 128 -> 128, RestartPosition above 127 -> 127, order entries above 63 -> 63, name lengths
// above 16 -> 16, CallsPerSecond to 20..102 (Bpm 50..255), notes above 96 (after the
// version's note shift) -> 96, instruments above 31 -> none, a command above 15 -> no effect
// (command and parameter 0), parameter digits above 15 -> 15.
// On success: CurrentPattern and CurrentRow 0, pattern 0 in the EditBuffer,
// Bpm = CallsPerSecond * 10 / 4, Speed 6; the cursor column and field, CurrentChannel,
// CurrentInstrument, OrderPosition and the block buffer are kept. Voices and the tick rate
// are the caller's.
bool ParseSong(std::span<const uint8_t> bytes, Song& song, const MemoryBudget& budget,
               std::string& error);

bool LoadSongFile(FileSystem& files, const std::string& path, Song& song,
                  const MemoryBudget& budget, std::string& error);

// Writes the EditBuffer back, then the song as a version-6 file through SafeWriteFile: on
// failure any old file of that name is left as it was.
bool SaveSongFile(FileSystem& files, const std::string& path, Song& song, std::string& error);

}  // namespace klar
