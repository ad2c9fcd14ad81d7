// "[#####.....]  50%" on one line of stderr, redrawn when the percentage changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace klar::exporter {

class ProgressBar {
 public:
  ProgressBar(bool enabled, uint64_t total) : enabled_(enabled), total_(total) {}
  void Update(uint64_t done) {
    if (!enabled_) return;
    // Held at 100% past the total, so the bar never outgrows its width.
    const int percent =
        total_ == 0 ? 100 : static_cast<int>(std::min<uint64_t>(done, total_) * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
  }
  void End() {
    if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
    shown_ = -1;
  }

 private:
  bool enabled_;
  uint64_t total_;
  int shown_ = -1;
};

}  // namespace klar::exporter
