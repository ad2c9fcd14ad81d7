// Band-limited sample-rate conversion for WAV output.
//
// A Kaiser-windowed sinc in polyphase form: 512 phases, linear interpolation between
// neighbouring phases, each phase normalised to a DC gain of exactly 1. With `low` the
// lower of the two rates:
//   passband   0 .. 0.45 * low (90% of the lower Nyquist), ripple below 0.001 dB;
//   stopband   from 0.5 * low (the lower Nyquist) on, at least 90 dB down (designed for
//              96 dB; 97 dB measured 50 Hz past the edge), so nothing above the new
//              Nyquist folds back when going down, and no image above the old one
//              survives when going up;
//   cutoff     0.475 * low (the -6 dB point), linear phase, no delay (centred kernel).
// The kernel spans about 2 * 3.85 / (0.05 * low / in) input samples: 140 taps for
// 49716 -> 44100 Hz, 124 for any rise in rate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace klar::vgm {

class Resampler {
 public:
  // Input rate in_num / in_den Hz (the chip's is clock / 72), output rate in Hz.
  Resampler(uint64_t in_num, uint64_t in_den, uint32_t out_rate);

  // Feeds input and appends each output sample that is complete.
  void Push(std::span<const int16_t> in, std::vector<int16_t>& out);
  // Ends the input (silence after it) and appends the rest of the output.
  void Finish(std::vector<int16_t>& out);

  // Output samples for `input_count` input samples: those whose time falls before
  // the end of the input.
  uint64_t OutputCount(uint64_t input_count) const;
  int Taps() const { return 2 * half_; }

 private:
  bool Ready() const;
  int16_t Produce();

  int half_ = 0;              // kernel half-width in input samples
  std::vector<float> table_;  // (kPhases + 1) rows of 2 * half_ taps
  uint64_t num_ = 0;          // output k sits at input position k * num_ / den_
  uint64_t den_ = 0;
  uint64_t pos_int_ = 0;
  uint64_t pos_rem_ = 0;         // fractional part, over den_
  std::vector<double> history_;  // input from index base_ on (negative indices are silence)
  int64_t base_ = 0;
  uint64_t received_ = 0;
  uint64_t emitted_ = 0;
};

}  // namespace klar::vgm
