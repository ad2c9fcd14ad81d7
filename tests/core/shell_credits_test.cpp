/*
 * Runs ShowCredits on a scripted screen and checks the frame, the colours and the wording, and
 * that it takes exactly one key press before returning.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialogs/credits.h"
#include "platform/cp437.h"
#include "shell_fixture.h"

namespace klar {
namespace {

class Credits : public ShellTest {
 protected:
  // StartUp is not run here, so the text mode has to be set before anything is drawn.
  Credits() { p.screen().SetMode(80, 25); }
  // Lines count from 1 here but rows from 0 on the screen. The result is UTF-8, where a frame
  // character takes three bytes.
  std::string Row(int line) { return FromCp437(p.screen().RowText(line - 1)); }
};

std::string Times(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(Credits, FramedScreenInWhiteOnBlueThatDoesNotScroll) {
  // Queued beforehand, as a read with no key left in the script throws.
  platform.Type("q");
  ShowCredits(p);
  EXPECT_EQ(Row(1), "╒" + Times("═", 78) + "╕");
  for (int line = 2; line <= 24; ++line) {
    const std::string row = Row(line);
    EXPECT_EQ(row.substr(0, 3), "│") << line;
    EXPECT_EQ(row.substr(row.size() - 3), "│") << line;
  }
  EXPECT_EQ(Row(25), "╘" + Times("═", 78) + "╛");
  const TextScreen& s = p.screen();
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(s.AttrAt(c, r), 0x1F) << c << "," << r;
  }
  // Its wording: the program, its version, its authors and the year.
  std::string all;
  for (int line = 2; line <= 24; ++line) all += Row(line);
  EXPECT_NE(all.find("klar  version " KLAR_VERSION), std::string::npos);
  EXPECT_NE(all.find("the klar developers"), std::string::npos);
  EXPECT_NE(all.find("2026"), std::string::npos);
  EXPECT_EQ(Row(5).find_first_not_of(" │"), std::string::npos);  // the empty line
  EXPECT_FALSE(platform.KeyPressed());
}

TEST_F(Credits, AnExtendedKeyIsReadWhole) {
  // Arrives as 0 and then 0x3B. Had only the 0 been read, the next key would be 0x3B, not "a".
  platform.PressExtended(0x3B);  // F1
  platform.Type("a", 1);
  ShowCredits(p);
  EXPECT_EQ(platform.ReadKey(), 'a');
}

}  // namespace
}  // namespace klar
