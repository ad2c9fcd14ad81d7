// Mono 16-bit PCM WAV files, written byte by byte in little-endian order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace klar::vgm {

constexpr std::size_t kWavHeaderSize = 44;
// The RIFF and data sizes are 32-bit, which caps a file at a little under 4 GiB.
constexpr uint64_t kMaxWavSamples = (uint64_t{UINT32_MAX} - (kWavHeaderSize - 8)) / 2;

std::array<uint8_t, kWavHeaderSize> WavHeader(uint32_t sample_rate, uint32_t sample_count);
void AppendPcm16(std::vector<uint8_t>& out, std::span<const int16_t> samples);

// Streams samples to a WAV file through SafeFileWriter; the header is completed at the end.
class WavFileWriter {
 public:
  explicit WavFileWriter(FileSystem& files) : file_(files) {}
  bool Open(const std::string& path, uint32_t sample_rate, std::string& error);
  // Fails past kMaxWavSamples.
  bool Append(std::span<const int16_t> samples, std::string& error);
  bool Finish(std::string& error);
  void Abandon() { file_.Abandon(); }
  uint64_t SampleCount() const { return count_; }

 private:
  SafeFileWriter file_;
  uint32_t rate_ = 0;
  uint64_t count_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace klar::vgm
