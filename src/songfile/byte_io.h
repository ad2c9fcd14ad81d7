// Little-endian helpers and the song fields a loaded file does not replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/song.h"

namespace klar::songfile_detail {

inline uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline void PutWord(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void AppendWord(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A load or an import keeps where the user is editing and the copied block.
inline void KeepEditorState(const Song& from, Song& to) {
  to.CursorColumn = from.CursorColumn;
  to.CursorField = from.CursorField;
  to.CurrentChannel = from.CurrentChannel;
  to.CurrentInstrument = from.CurrentInstrument;
  to.OrderPosition = from.OrderPosition;
  to.BlockBuffer = from.BlockBuffer;
  to.BlockMarked = from.BlockMarked;
}

}  // namespace klar::songfile_detail
