/*
 * Finds the key for a character by searching the rows of a keyboard drawn as strings, first plain
 * and then shifted, where a character's index in its row is its distance from that row's first
 * scan code.
 */
#include "platform/us_layout.h"

namespace klar {

UsKey UsLayoutKey(char c) {
  static constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                          "\\zxcvbnm,./"};
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                             "|ZXCVBNM<>?"};
  // The backslash row starts one key early (0x2B), then z is 0x2C.
  static constexpr uint8_t kFirstScan[] = {0x02, 0x10, 0x1E, 0x2B};
  for (int row = 0; row < 4; ++row) {
    for (int shifted = 0; shifted < 2; ++shifted) {
      const char* keys = shifted ? kShifted[row] : kRows[row];
      for (int i = 0; keys[i]; ++i) {
        // 'D' is at index 2 of the third shifted row, so it gives 0x1E + 2 = 0x20 with shift.
        if (keys[i] == c) return {static_cast<uint8_t>(kFirstScan[row] + i), shifted != 0};
      }
    }
  }
  return {};
}

}  // namespace klar
