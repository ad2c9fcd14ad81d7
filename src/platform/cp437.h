// Text in the source is UTF-8; the screen holds code page 437 bytes. One table maps
// between them: literals are converted at compile time ("╔══"_cp437), other text with
// ToCp437 at run time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace klar {

// Unicode code points of the code page 437 characters 0x80..0xFF.
inline constexpr std::array<char16_t, 128> kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The code page 437 byte of a code point, or -1 when it has none.
constexpr int Cp437FromCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kCp437Upper.size(); ++i) {
    if (kCp437Upper[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

constexpr char32_t CodePointFromCp437(unsigned char byte) {
  return byte < 0x80 ? byte : kCp437Upper[byte - 0x80];
}

namespace cp437_detail {

// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`, or
// returns U+FFFD and skips one byte on a malformed sequence.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  int extra = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + extra >= s.size()) {  // cut short
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

template <std::size_t N>
struct Utf8Literal {
  std::array<char, N> chars{};
  constexpr Utf8Literal(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view View() const { return {chars.data(), N - 1}; }
};

template <std::size_t N>
struct Converted {
  std::array<char, N> bytes{};
  std::size_t length = 0;
};

template <std::size_t N>
constexpr Converted<N> Convert(std::string_view utf8) {
  Converted<N> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const int b = Cp437FromCodePoint(DecodeUtf8(utf8, i));
    if (b < 0) throw "character without a code page 437 glyph";  // compile-time error
    out.bytes[out.length++] = static_cast<char>(b);
  }
  return out;
}

template <Utf8Literal S>
inline constexpr Converted<sizeof(S.chars)> kLiteral = Convert<sizeof(S.chars)>(S.View());

}  // namespace cp437_detail

// The graphic characters that stand for the bytes 0x01..0x1F (0x00 has none).
inline constexpr std::array<char16_t, 32> kCp437Low = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};

// The byte a typed character gives in a name field: printable ASCII, the glyphs of
// 0x01..0x1F and 0x7F, and 0x80..0xFF; nothing for control codes or characters without
// a glyph. A beta is taken as the sharp s that shares its glyph.
std::optional<uint8_t> Cp437FromTypedCharacter(char32_t c);

// Decodes UTF-8, replacing each malformed byte with U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);

// Run-time conversion; characters without a glyph become '?'.
std::string ToCp437(std::string_view utf8);
// Screen bytes back to UTF-8 (for tests and terminal output).
std::string FromCp437(std::string_view cp437);

inline namespace literals {
// "╔═╗"_cp437: the code page 437 bytes of a UTF-8 literal, converted while compiling.
template <cp437_detail::Utf8Literal S>
constexpr std::string_view operator""_cp437() {
  return {cp437_detail::kLiteral<S>.bytes.data(), cp437_detail::kLiteral<S>.length};
}
}  // namespace literals

}  // namespace klar
