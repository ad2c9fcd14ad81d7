// The editor's own state: the mode switches, the menu mark, the meters and the colour
// of cursor output. Owned by the program object.
#pragma once

#include <array>
#include <cstdint>

#include "core/song.h"

namespace klar {

struct EditorState {
  uint8_t EditMode = 1;           // typed keys change the pattern; blue border when on
  uint16_t OctaveBase = 24;       // 0, 12, ..., 84: added to a note key's half-tone
  uint8_t MarkEvery4thLine = 0;   // rows 0, 4, 8 ... on a dark grey background
  uint8_t AutoLineFeed = 1;       // a command or parameter digit moves one row down
  uint16_t SelectedMenuItem = 0;  // menu entry 0..13 shown as active
};

struct MeterState {
  std::array<uint8_t, kMaxNote + 1> NoteMeter{};      // by note 1..96
  std::array<uint8_t, kMaxNote + 1> NoteMeterPeak{};  // the height drawn for the note
  std::array<uint8_t, kChannels> ChannelMeter{};
  std::array<uint8_t, kChannels> ChannelMeterLevel{};
};

// The current colour of cursor output and direct string writes: foreground + 16 x background.
struct ConsoleState {
  uint8_t TextAttr = 0x07;
};

}  // namespace klar
