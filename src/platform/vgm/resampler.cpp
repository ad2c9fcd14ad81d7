#include "platform/vgm/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klar::vgm {
namespace {

constexpr int kPhases = 512;
// Designed with margin over the 90 dB promised: Kaiser's length estimate runs a little short.
constexpr double kStopbandDb = 96.0;
constexpr double kPassbandEdge = 0.45;  // of the lower rate
constexpr double kStopbandEdge = 0.5;

// Zeroth-order modified Bessel function of the first kind, by its power series.
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

}  // namespace

Resampler::Resampler(uint64_t in_num, uint64_t in_den, uint32_t out_rate)
    : num_(in_num), den_(in_den * out_rate) {
  const double in_rate = static_cast<double>(in_num) / static_cast<double>(in_den);
  const double low = std::min(in_rate, static_cast<double>(out_rate));
  // In cycles per input sample.
  const double transition = (kStopbandEdge - kPassbandEdge) * low / in_rate;
  const double cutoff = (kStopbandEdge + kPassbandEdge) / 2 * low / in_rate;
  // Kaiser's estimates for the window's shape and the filter's length.
  const double beta = 0.1102 * (kStopbandDb - 8.7);
  const double order = (kStopbandDb - 7.95) / (2.285 * 2 * std::numbers::pi * transition);
  half_ = static_cast<int>(std::ceil((order + 1) / 2));
  const int taps = 2 * half_;

  const double i0_beta = BesselI0(beta);
  table_.resize(static_cast<std::size_t>(kPhases + 1) * taps);
  std::vector<double> row(taps);
  for (int phase = 0; phase <= kPhases; ++phase) {
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      // Distance from the output position to input tap t.
      const double tau = static_cast<double>(phase) / kPhases + half_ - 1 - t;
      const double x = tau / half_;
      double g = 0;
      if (std::abs(x) < 1) {
        const double arg = 2 * cutoff * tau;
        const double sinc =
            arg == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        g = 2 * cutoff * sinc * BesselI0(beta * std::sqrt(1 - x * x)) / i0_beta;
      }
      row[t] = g;
      sum += g;
    }
    for (int t = 0; t < taps; ++t)
      table_[static_cast<std::size_t>(phase) * taps + t] = static_cast<float>(row[t] / sum);
  }
  base_ = 1 - half_;
  history_.assign(static_cast<std::size_t>(half_ - 1), 0.0);
}

uint64_t Resampler::OutputCount(uint64_t input_count) const {
  // ceil(input_count * den / num), split so that nothing overflows.
  const uint64_t whole = input_count / num_;
  const uint64_t rest = input_count % num_;
  return whole * den_ + (rest * den_ + num_ - 1) / num_;
}

bool Resampler::Ready() const {
  // The last tap of the next output is input sample pos_int_ + half_.
  return static_cast<int64_t>(pos_int_) + half_ < base_ + static_cast<int64_t>(history_.size());
}

int16_t Resampler::Produce() {
  const int taps = 2 * half_;
  const double phase = static_cast<double>(pos_rem_) / static_cast<double>(den_) * kPhases;
  const int row = std::min(static_cast<int>(phase), kPhases - 1);
  const double blend = phase - row;
  const float* a = &table_[static_cast<std::size_t>(row) * taps];
  const float* b = a + taps;
  const double* x =
      &history_[static_cast<std::size_t>(static_cast<int64_t>(pos_int_) - half_ + 1 - base_)];
  double sum_a = 0;
  double sum_b = 0;
  for (int t = 0; t < taps; ++t) {
    sum_a += x[t] * a[t];
    sum_b += x[t] * b[t];
  }
  const double y = std::round(sum_a + (sum_b - sum_a) * blend);

  pos_int_ += num_ / den_;
  pos_rem_ += num_ % den_;
  if (pos_rem_ >= den_) {
    pos_rem_ -= den_;
    ++pos_int_;
  }
  ++emitted_;
  return static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
}

void Resampler::Push(std::span<const int16_t> in, std::vector<int16_t>& out) {
  history_.insert(history_.end(), in.begin(), in.end());
  received_ += in.size();
  while (Ready()) out.push_back(Produce());
  // Drop the input no later output can reach.
  const int64_t keep_from = static_cast<int64_t>(pos_int_) - half_ + 1;
  const int64_t drop = keep_from - base_;
  if (drop > 0 && static_cast<std::size_t>(drop) * 2 > history_.size()) {
    history_.erase(history_.begin(), history_.begin() + drop);
    base_ += drop;
  }
}

void Resampler::Finish(std::vector<int16_t>& out) {
  const uint64_t total = OutputCount(received_);
  history_.insert(history_.end(), static_cast<std::size_t>(2 * half_ + 1), 0.0);
  while (emitted_ < total && Ready()) out.push_back(Produce());
}

}  // namespace klar::vgm
