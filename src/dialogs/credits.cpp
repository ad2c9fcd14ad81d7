#include "dialogs/credits.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/program.h"
#include "platform/cp437.h"
#include "editor/text_layer.h"

namespace klar {

namespace {

constexpr int kWidth = 80;
constexpr int kInner = kWidth - 2;

// A line between the side bars with `text` centred.
std::string FramedLine(std::string_view text) {
  std::string line(kWidth, ' ');
  line.front() = line.back() = "│"_cp437[0];
  const std::size_t shown = std::min<std::size_t>(text.size(), kInner);
  const std::size_t start = 1 + (kInner - shown) / 2;
  for (std::size_t i = 0; i < shown; ++i) line[start + i] = text[i];
  return line;
}

std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace

std::string BannerLine1() {
  return std::string(kProductName) + " " + kVersion + " - a music tracker for the OPL2 FM chip";
}

std::string BannerLine2() {
  return std::string("(c) ") + kCopyrightYear + " " + kAuthors + ", released " + kReleaseDate;
}

void ShowCredits(Program& p) {
  ClearScreen(p);
  TextColor(p, 15);
  TextBackground(p, 1);

  const std::string rule = Repeat("·"_cp437, 60);
  const std::string name = std::string(kProductName) + "  version " + kVersion;
  const std::string date = std::string("Released ") + kReleaseDate;
  const std::array<std::string, 23> body = {
      FramedLine(rule),
      FramedLine(name),
      FramedLine(rule),
      FramedLine(""),
      FramedLine(std::string("Program, sound driver and player by ") + kAuthors),
      FramedLine(std::string("YM3812 emulation and editor screens by ") + kAuthors),
      FramedLine(""),
      FramedLine(date),
      FramedLine(""),
      FramedLine("Thanks to everyone who documented the OPL2 chip and its registers,"),
      FramedLine("to the musicians who keep writing for nine FM voices,"),
      FramedLine("and to all who test, report and send patches."),
      FramedLine(""),
      FramedLine(""),
      FramedLine("Greetings go to"),
      FramedLine(""),
      FramedLine("every tracker musician of the demo scene,"),
      FramedLine("the sound card collectors and their soldering irons,"),
      FramedLine("the keepers of old manuals and disk images,"),
      FramedLine("and you, for reading the credits."),
      FramedLine(""),
      FramedLine(""),
      FramedLine(""),
  };

  // Each line fills the screen's width exactly, so the text flows on without line breaks.
  Write(p, "╒"_cp437);
  Write(p, Repeat("═"_cp437, kInner));
  Write(p, "╕"_cp437);
  for (const std::string& line : body) Write(p, line);
  Write(p, "╘"_cp437);
  Write(p, Repeat("═"_cp437, kInner));
  // Written into the last cell directly: through the cursor it would scroll the screen.
  TextScreen& s = p.screen();
  s.Put(s.columns - 1, s.rows - 1, static_cast<uint8_t>("╛"_cp437[0]), 0x1F);

  // One key; an extended key brings its second code, which goes with it.
  if (p.platform.ReadKey() == 0) p.platform.ReadKey();
}

}  // namespace klar
