// The GD3 tag: eleven UTF-16LE strings, each ended by a 16-bit zero.
#include <array>

#include "platform/vgm/vgm_file.h"

namespace klar::vgm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint32_t kGd3Version = 0x100;

// The lead byte carries the length mark and the top bits, and each later byte carries six more
// bits. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, so C3 A9. Surrogates are not checked here;
// Utf16LeToUtf8 replaces them before calling.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::vector<uint8_t>& out, char32_t c) {
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // Above U+FFFF the 20 bits left after the subtraction are split in two halves of ten. U+1F600
    // leaves 0xF600, which gives units D83D and DE00, stored as 3D D8 00 DE.
    c -= 0x10000;
    unit(0xD800 | c >> 10);
    unit(0xDC00 | (c & 0x3FF));
  }
}

// The fields in file order.
std::array<std::string*, 11> Fields(Gd3Tag& t) {
  return {&t.track_name,   &t.track_name_original,
          &t.game_name,    &t.game_name_original,
          &t.system_name,  &t.system_name_original,
          &t.author,       &t.author_original,
          &t.release_date, &t.vgm_by,
          &t.notes};
}

// The caller must have checked that four bytes exist at `at`. The casts come before the shifts so
// that a top byte of 0x80 or more is not shifted into the sign of an int.
uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  // An odd last byte is not a whole unit and is ignored.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = bytes[2 * i] | bytes[2 * i + 1] << 8;
    // A high surrogate is joined only to a low one right behind it. Otherwise it alone becomes
    // U+FFFD and the next unit is decoded afresh, so a valid character after it survives.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = bytes[2 * i + 2] | bytes[2 * i + 3] << 8;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16Le(const std::string& text) {
  std::vector<uint8_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    int extra;
    char32_t c;
    // The smallest value that needs this many bytes; anything below it is an overlong form. C0 80
    // decodes to 0, under 0x80, and is replaced.
    char32_t min;
    if (lead < 0x80) {
      extra = 0, c = lead, min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
      // A stray continuation byte or a lead of 0xF8 and up costs one byte and gives one U+FFFD.
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    int got = 0;
    // Stops at the first byte that is not a continuation, and that byte is then read as a new
    // lead. E2 82 41 therefore gives one U+FFFD followed by 'A', not a swallowed letter.
    while (got < extra && i + 1 + got < n && (s[i + 1 + got] & 0xC0) == 0x80) {
      c = c << 6 | (s[i + 1 + got] & 0x3F);
      ++got;
    }
    i += 1 + got;
    const bool bad = got < extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
    AppendUtf16(out, bad ? kReplacement : c);
  }
  return out;
}

std::optional<Gd3Tag> ReadGd3(std::span<const uint8_t> block) {
  if (block.size() < 12 || block[0] != 'G' || block[1] != 'd' || block[2] != '3' || block[3] != ' ')
    return std::nullopt;
  const uint64_t length = Le32(block, 8);
  std::span<const uint8_t> data = block.subspan(12);
  // The stored length can only shorten the data; one larger than the block is cut to the bytes
  // present.
  if (length < data.size()) data = data.first(static_cast<std::size_t>(length));

  Gd3Tag tag;
  std::size_t at = 0;
  for (std::string* field : Fields(tag)) {
    if (at + 1 >= data.size()) break;  // missing fields stay empty
    std::size_t stop = at;
    while (stop + 1 < data.size() && (data[stop] != 0 || data[stop + 1] != 0)) stop += 2;
    // Without a terminator the field runs to the end of the block.
    *field = Utf16LeToUtf8(data.subspan(at, stop - at));
    // Steps over the terminator. After a field that had none, this lands past the end and the next
    // round leaves the loop.
    at = stop + 2;
  }
  return tag;
}

std::vector<uint8_t> MakeGd3(const Gd3Tag& tag) {
  // Fields hands out non-const pointers, so it needs a copy of the const tag.
  Gd3Tag copy = tag;
  std::vector<uint8_t> strings;
  for (std::string* field : Fields(copy)) {
    const std::vector<uint8_t> units = Utf8ToUtf16Le(*field);
    strings.insert(strings.end(), units.begin(), units.end());
    strings.push_back(0);
    strings.push_back(0);
  }
  std::vector<uint8_t> out = {'G', 'd', '3', ' '};
  PutLe32(out, kGd3Version);
  // The length counts the strings with their terminators but not the 12 header bytes, as ReadGd3
  // expects. An empty tag stores 11 * 2 = 22 here and makes a block of 34 bytes.
  PutLe32(out, static_cast<uint32_t>(strings.size()));
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

}  // namespace klar::vgm
