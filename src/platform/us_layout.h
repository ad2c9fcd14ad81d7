// The keys that type the printable characters on a US keyboard, by set-1 scan code: what
// scripted keys and key scripts press for a character.
#pragma once

#include <cstdint>

namespace klar {

struct UsKey {
  uint8_t scan = 0;  // 0: no key types it
  bool shift = false;
};

// Letters, digits and punctuation; not the space or control characters.
UsKey UsLayoutKey(char c);

}  // namespace klar
