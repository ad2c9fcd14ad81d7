// Runs the real program as a user would start it, with its keys from a script, and looks
// at what it printed and at the first frame of the main screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "klar_run.h"

namespace {

using namespace klar::e2e;

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Is(int x, int y, int r, int g, int b) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
  }
};

class KlarProgram : public ::testing::Test {
 protected:
  Outcome Start(const std::vector<std::string>& args, const std::string& env = "") {
    return RunKlar(KLAR_BINARY, dir_, args, env);
  }

  bool LoadFrame(Frame& frame) {
    std::ifstream in(dir_ / "frame.ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> frame.width >> frame.height >> max;
    in.get();
    if (magic != "P6" || max != 255 || frame.width <= 0 || frame.height <= 0) return false;
    frame.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    in.read(reinterpret_cast<char*>(frame.rgb.data()),
            static_cast<std::streamsize>(frame.rgb.size()));
    return static_cast<bool>(in);
  }

  std::string FrameEnv() const {
    std::string env = "KLAR_FRAME_DUMP=";
    env += Quote((dir_ / "frame.ppm").string());
    return env;
  }

  ScratchDirectory scratch_{"klar-e2e-"};
  const fs::path& dir_ = scratch_.path();
};

constexpr int kBlue[] = {0, 0, 170};
constexpr int kLightGrey[] = {170, 170, 170};

TEST_F(KlarProgram, StartsDrawsTheMainScreenAndQuitsOnCtrlQThenY) {
  // Enter leaves the credits; the next key is swallowed at start-up.
  const Outcome run = Start({"--keys", "Enter x ^Q Y"}, FrameEnv());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("klar " KLAR_VERSION), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the klar developers"), std::string::npos) << run.out;

  Frame f;
  ASSERT_TRUE(LoadFrame(f)) << run.err;
  // 90 x 30 cells of 8 x 16 at a whole scale, plus the border.
  const int scale = f.width / 720;
  ASSERT_GE(scale, 1);
  EXPECT_GE(f.height, 480 * scale);
  // The border is blue: edit mode is on.
  EXPECT_TRUE(f.Is(0, 0, kBlue[0], kBlue[1], kBlue[2]));
  EXPECT_TRUE(f.Is(f.width - 1, f.height - 1, kBlue[0], kBlue[1], kBlue[2]));
  // The cursor row (line 19 of 30) is the one tall band of light grey across the screen
  // (the box lines of line 7 are grey too, but only a few pixels high).
  int best_top = -1, best_height = 0;
  for (int y = 0, run_top = 0, length = 0; y < f.height; ++y) {
    int grey = 0;
    for (int x = 0; x < f.width; ++x) {
      grey += f.Is(x, y, kLightGrey[0], kLightGrey[1], kLightGrey[2]);
    }
    if (grey * 2 > f.width) {
      if (length++ == 0) run_top = y;
      if (length > best_height) {
        best_height = length;
        best_top = run_top;
      }
    } else {
      length = 0;
    }
  }
  const int border_y = (f.height - 480 * scale) / 2;
  const int band_top = border_y + 18 * 16 * scale;
  EXPECT_GE(best_top, band_top);
  EXPECT_LE(best_top + best_height, band_top + 16 * scale);
  EXPECT_GE(best_height, 8 * scale);
  // Entry 0 of the menu is marked white on blue in the top left cell: its background.
  const int border_x = (f.width - 720 * scale) / 2;
  int blue = 0;
  for (int x = border_x; x < border_x + 16 * 8 * scale; ++x) {
    blue += f.Is(x, border_y + scale, kBlue[0], kBlue[1], kBlue[2]);
  }
  EXPECT_GT(blue, 8 * 8 * scale);
}

TEST_F(KlarProgram, WithoutAChipItSaysSoAndEnds) {
  for (const auto& [args, env] :
       {std::pair<std::vector<std::string>, std::string>{{"--opl=none"}, ""},
        {{}, "KLAR_OPL=none"},
        {{"--opl=none", "-o"}, ""}}) {  // -o counts only as the first argument
    const Outcome run = Start(args, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.rfind("No Adlib present!\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("start KLAR with the -o option."), std::string::npos);
  }
}

TEST_F(KlarProgram, TheOptionRunsWithoutAChip) {
  const Outcome run = Start({"-o", "--opl=none", "--keys", "Enter x @W y"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find("No Adlib"), std::string::npos);
  EXPECT_NE(run.out.find("the klar developers"), std::string::npos);
}

TEST_F(KlarProgram, HelpVersionAndBadInput) {
  Outcome run = Start({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("klar " KLAR_VERSION, 0), 0u);
  run = Start({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("Usage: klar"), std::string::npos);
  run = Start({"--keys", "Enter Frobnicate"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("Frobnicate"), std::string::npos);
  run = Start({"--opl=adlib"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("adlib"), std::string::npos);
}

}  // namespace
