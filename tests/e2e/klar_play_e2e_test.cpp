// Composing and playing in the real program: notes typed into the pattern, played with
// Alt+T, and the session's register writes recorded to a VGM file whose times show
// where each note struck.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "klar_run.h"
#include "platform/vgm/vgm_file.h"

namespace {

using namespace klar::e2e;

constexpr double kVgmRate = 44100;
constexpr double kPitHz = 3579545.0 / 3;  // the timer counts on the master clock

struct KeyOn {
  double time;  // in VGM samples from the start of the recording
  uint8_t a0;   // the channel's F-number low byte at that moment
  uint8_t b0;
};

class KlarPlays : public ::testing::Test {
 protected:
  // Runs klar with the key script, recording to session.vgm; returns the exit code.
  int Run(const std::string& keys) {
    return RunKlar(KLAR_BINARY, dir_, {"--record", "session.vgm", "--keys", keys}, "", 120)
        .exit_code;
  }

  // The key-ons of notes on channel 0 (silencing pulses key-on at block 0, F-number 0).
  bool ChannelZeroKeyOns(std::vector<KeyOn>& out, std::string& error) {
    std::ifstream in(dir_ / "session.vgm", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    klar::vgm::VgmFile vgm;
    if (!klar::vgm::ReadVgm(bytes, vgm, error)) return false;
    double time = 0;
    uint8_t a0 = 0;
    for (const klar::vgm::VgmEvent& e : vgm.events) {
      if (e.kind == klar::vgm::VgmEvent::Kind::kWait) {
        time += e.samples;
      } else if (e.reg == 0xA0) {
        a0 = e.value;
      } else if (e.reg == 0xB0 && (e.value & 0x20) && e.value != 0x20) {
        out.push_back({time, a0, e.value});
      }
    }
    return true;
  }

  std::string Stderr() const { return ReadAll(dir_ / "err"); }

  ScratchDirectory scratch_{"klar-play-"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(KlarPlays, NotesTypedAndPlayedWithAltTStrikeOnTheirRows) {
  // Three notes on rows 0..2 (each also sounds as it is typed), then back up to row 0 for
  // the command F02 (speed 2) typed digit by digit, and the pattern plays for 150 ticks
  // (once through and into its second pass) until a key stops it. The play loop reads
  // keys until the row ends, so the quit waits a little.
  ASSERT_EQ(Run("Enter z x c Up Up Up Right Right Right f Up Right 0 Up Right 2 "
                "@T wait:150 x wait:20 ^Q Y"),
            0)
      << Stderr();
  std::vector<KeyOn> key_ons;
  std::string error;
  ASSERT_TRUE(ChannelZeroKeyOns(key_ons, error)) << error;
  ASSERT_EQ(key_ons.size(), 9u);
  // Played as typed, twice: the same notes, three different ones.
  for (int i = 0; i < 3; ++i) {
    for (int pass = 1; pass <= 2; ++pass) {
      EXPECT_EQ(key_ons[i].a0, key_ons[i + 3 * pass].a0) << i;
      EXPECT_EQ(key_ons[i].b0, key_ons[i + 3 * pass].b0) << i;
    }
  }
  EXPECT_NE(key_ons[0].a0, key_ons[1].a0);
  EXPECT_NE(key_ons[1].a0, key_ons[2].a0);
  // Rows last 2 ticks of the interval timer at tempo 125 (divisor 2982950 / 125). Row 0
  // starts at once, before the first tick is waited for; from row 1 on every row keeps to
  // the timer, to the sample: rows 1 and 2, then rows 0, 1 and 2 of the second pass.
  const double row = 2 * (2982950 / 125) / kPitHz * kVgmRate;
  EXPECT_GT(key_ons[4].time, key_ons[3].time);
  const double base = key_ons[4].time;
  const int rows_after_row_1[] = {0, 1, 63, 64, 65};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(key_ons[4 + i].time - base, rows_after_row_1[i] * row, 1.5) << i;
  }
}

}  // namespace
