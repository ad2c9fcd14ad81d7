// The compressed song: a compact playback form holding the instruments the song plays, the
// order list as offsets and the patterns it reaches, each cell packed into 1, 2 or 4 bytes.
// Muted channels are left out. Written only; nothing reads it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/song.h"

namespace klar {

// VoiceOn of channels 0..8: 0 muted, anything else playing.
using VoiceFlags = std::array<uint8_t, kChannels>;

inline constexpr const char* kHighNoteMessage = "Notes above D-5 can't be compressed!";
inline constexpr const char* kTooBigMessage = "Song too big to compress!";

// Builds the file. Refused (false, `bytes` empty): a note above 63 in a written cell (the
// form has six note bits) or a result above the 65527-byte working block. An order entry
// naming an unallocated pattern is written as an empty pattern.
bool EncodeCompressedSong(const Song& song, const VoiceFlags& voice_on, std::vector<uint8_t>& bytes,
                          std::string& error);

// Writes the EditBuffer back, takes the working block from the budget, encodes and writes
// through SafeWriteFile. "Out of Memory!" when the block does not fit.
bool SaveCompressedSongFile(FileSystem& files, const std::string& path, Song& song,
                            const VoiceFlags& voice_on, MemoryBudget& budget, std::string& error);

}  // namespace klar
