#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/vgm/resampler.h"

namespace klar::vgm {
namespace {

constexpr uint64_t kClock = 3579545;
constexpr double kChipRate = kClock / 72.0;

std::vector<int16_t> Tone(double hz, double rate, double amplitude, std::size_t n) {
  std::vector<int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<int16_t>(std::lround(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
  return out;
}

std::vector<int16_t> Convert(const std::vector<int16_t>& in, uint32_t out_rate) {
  Resampler r(kClock, 72, out_rate);
  std::vector<int16_t> out;
  r.Push(in, out);
  r.Finish(out);
  EXPECT_EQ(out.size(), r.OutputCount(in.size()));
  return out;
}

// Amplitudes of the components at `hz`, by a joint least-squares fit of a sine and a
// cosine for each over the middle of the signal (clear of the edges). Fitting the
// frequencies together keeps a strong one from leaking into the weak one's estimate.
std::vector<double> Amplitudes(const std::vector<int16_t>& x, std::vector<double> hz, double rate) {
  const std::size_t k = 2 * hz.size();
  std::vector<std::vector<double>> m(k, std::vector<double>(k + 1, 0.0));
  std::vector<double> basis(k);
  for (std::size_t i = x.size() / 8; i < x.size() - x.size() / 8; ++i) {
    for (std::size_t f = 0; f < hz.size(); ++f) {
      const double w = 2 * std::numbers::pi * hz[f] * static_cast<double>(i) / rate;
      basis[2 * f] = std::sin(w);
      basis[2 * f + 1] = std::cos(w);
    }
    for (std::size_t r = 0; r < k; ++r) {
      for (std::size_t c = 0; c < k; ++c) m[r][c] += basis[r] * basis[c];
      m[r][k] += basis[r] * x[i];
    }
  }
  for (std::size_t p = 0; p < k; ++p) {  // Gauss-Jordan; the normal matrix is well conditioned
    for (std::size_t r = 0; r < k; ++r) {
      if (r == p) continue;
      const double factor = m[r][p] / m[p][p];
      for (std::size_t c = p; c <= k; ++c) m[r][c] -= factor * m[p][c];
    }
  }
  std::vector<double> out;
  for (std::size_t f = 0; f < hz.size(); ++f)
    out.push_back(
        std::hypot(m[2 * f][k] / m[2 * f][2 * f], m[2 * f + 1][k] / m[2 * f + 1][2 * f + 1]));
  return out;
}

double AmplitudeAt(const std::vector<int16_t>& x, double hz, double rate) {
  return Amplitudes(x, {hz}, rate)[0];
}

double Db(double ratio) {
  return 20 * std::log10(ratio);
}

TEST(Resampler, PassbandTonesKeepTheirAmplitude) {
  constexpr double kAmplitude = 16000;
  struct Case {
    double hz;
    uint32_t out_rate;
  };
  // Low, mid and just under the passband edge (0.45 of the lower rate), down and up.
  const Case cases[] = {{1000, 44100}, {10000, 44100}, {19800, 44100}, {1000, 22050},
                        {9900, 22050}, {1000, 96000},  {22000, 96000}};
  for (const Case& c : cases) {
    const auto out = Convert(Tone(c.hz, kChipRate, kAmplitude, 40000), c.out_rate);
    const double gain = Db(AmplitudeAt(out, c.hz, c.out_rate) / kAmplitude);
    EXPECT_NEAR(gain, 0.0, 0.01) << c.hz << " Hz to " << c.out_rate << " Hz";
  }
}

TEST(Resampler, ToneAboveTheNewNyquistIsAtLeast90DbDown) {
  constexpr double kAmplitude = 30000;
  struct Case {
    double hz;
    uint32_t out_rate;
  };
  // 44100: 22.1 and 24 kHz would fold to 22.0 and 20.1 kHz. 22050: 11.1..20 kHz.
  const Case cases[] = {{22100, 44100}, {24000, 44100}, {11100, 22050}, {20000, 22050}};
  for (const Case& c : cases) {
    const auto out = Convert(Tone(c.hz, kChipRate, kAmplitude, 60000), c.out_rate);
    const double alias = c.out_rate - c.hz;
    const double level = Db(AmplitudeAt(out, alias, c.out_rate) / kAmplitude);
    EXPECT_LT(level, -90.0) << level << " dB: " << c.hz << " Hz to " << c.out_rate << " Hz";
  }
}

TEST(Resampler, RisingRateLeavesNoImage) {
  // A 20 kHz tone at the chip's rate has its first image at 29.7 kHz.
  constexpr double kAmplitude = 30000;
  const auto out = Convert(Tone(20000, kChipRate, kAmplitude, 40000), 96000);
  const auto found = Amplitudes(out, {20000, kChipRate - 20000}, 96000);
  EXPECT_NEAR(Db(found[0] / kAmplitude), 0.0, 0.01);
  EXPECT_LT(Db(found[1] / kAmplitude), -90.0) << Db(found[1] / kAmplitude);
}

TEST(Resampler, DcIsExactAndChunkingDoesNotMatter) {
  const std::vector<int16_t> dc(20000, -1234);
  const auto out = Convert(dc, 44100);
  for (std::size_t i = 200; i + 200 < out.size(); ++i) ASSERT_EQ(out[i], -1234) << i;

  const auto tone = Tone(3000, kChipRate, 20000, 20000);
  Resampler r(kClock, 72, 44100);
  std::vector<int16_t> pieces;
  for (std::size_t at = 0, step = 1; at < tone.size(); at += step, step = step * 3 % 997 + 1)
    r.Push(std::span(tone).subspan(at, std::min(step, tone.size() - at)), pieces);
  r.Finish(pieces);
  EXPECT_EQ(pieces, Convert(tone, 44100));
}

TEST(Resampler, LengthAndKernelSize) {
  Resampler r(kClock, 72, 44100);
  EXPECT_EQ(r.Taps(), 140);
  // 124289 chip samples (2.5 s) end before output sample 110250.
  EXPECT_EQ(r.OutputCount(124289), 110250u);
  EXPECT_EQ(r.OutputCount(0), 0u);
  EXPECT_EQ(r.OutputCount(1), 1u);
  EXPECT_EQ(Resampler(kClock, 72, 96000).Taps(), 124);
}

}  // namespace
}  // namespace klar::vgm
