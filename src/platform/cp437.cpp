/*
 * Converts text between UTF-8 and screen bytes at run time, using the shared code page tables.
 * Decoding always advances, so malformed input ends in replacement characters instead of stalling
 * a loop.
 */
#include "platform/cp437.h"

namespace klar {

std::string ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const int b = Cp437FromCodePoint(cp437_detail::DecodeUtf8(utf8, i));
    // U+FFFD has no byte either, so each malformed input byte also becomes a question mark.
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::optional<uint8_t> Cp437FromTypedCharacter(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(c);
  if (c == 0x2302) return 0x7F;
  if (c == 0x03B2) return 0xE1;
  if (c >= 0x80) {
    const int b = Cp437FromCodePoint(c);
    // Characters found only among the low glyphs, such as the section sign U+00A7, give -1 here
    // and go on to the loop, which returns 0x15.
    if (b >= 0x80) return static_cast<uint8_t>(b);
  }
  // Starts at 1 so that U+0000 does not match the empty entry 0.
  for (std::size_t i = 1; i < kCp437Low.size(); ++i) {
    if (kCp437Low[i] == c) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) out.push_back(cp437_detail::DecodeUtf8(utf8, i));
  return out;
}

std::string FromCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. Bytes
    // 0x01..0x1F come back as control codes, not as their glyphs.
    const char32_t cp = CodePointFromCp437(static_cast<unsigned char>(c));
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Three bytes are enough because the table holds 16-bit code points.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace klar
