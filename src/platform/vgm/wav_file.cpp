/*
 * Streams samples to a WAV file whose length is unknown until the end. Open writes a header with a
 * zero sample count, Append adds sample data behind it, and Finish overwrites the header with the
 * real count before committing. The calls must come in that order.
 */
#include "platform/vgm/wav_file.h"

namespace klar::vgm {
namespace {

void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, kWavHeaderSize> WavHeader(uint32_t sample_rate, uint32_t sample_count) {
  constexpr uint16_t kPcm = 1;
  constexpr uint16_t kChannels = 1;
  constexpr uint16_t kBytesPerSample = 2;
  // Fits 32 bits, together with the 36 added below, for counts up to kMaxWavSamples.
  const uint32_t data_bytes = sample_count * kBytesPerSample;
  std::array<uint8_t, kWavHeaderSize> h{};
  uint8_t* p = h.data();
  p[0] = 'R', p[1] = 'I', p[2] = 'F', p[3] = 'F';
  // The RIFF size leaves out its own tag and size field: 100 samples give 36 + 200 = 236.
  Put32(p + 4, static_cast<uint32_t>(kWavHeaderSize - 8) + data_bytes);
  p[8] = 'W', p[9] = 'A', p[10] = 'V', p[11] = 'E';
  p[12] = 'f', p[13] = 'm', p[14] = 't', p[15] = ' ';
  Put32(p + 16, 16);
  Put16(p + 20, kPcm);
  Put16(p + 22, kChannels);
  Put32(p + 24, sample_rate);
  Put32(p + 28, sample_rate * kChannels * kBytesPerSample);
  Put16(p + 32, kChannels * kBytesPerSample);
  Put16(p + 34, 16);
  p[36] = 'd', p[37] = 'a', p[38] = 't', p[39] = 'a';
  Put32(p + 40, data_bytes);
  return h;
}

void AppendPcm16(std::vector<uint8_t>& out, std::span<const int16_t> samples) {
  for (const int16_t s : samples) {
    // Keeps the two's complement bits, so -2 becomes 0xFFFE and is stored as FE FF.
    const auto u = static_cast<uint16_t>(s);
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
}

bool WavFileWriter::Open(const std::string& path, uint32_t sample_rate, std::string& error) {
  rate_ = sample_rate;
  count_ = 0;
  if (!file_.Open(path, error)) return false;
  return file_.Write(WavHeader(rate_, 0), error);
}

bool WavFileWriter::Append(std::span<const int16_t> samples, std::string& error) {
  // Comparing with the room left avoids overflow in a sum; count_ never passes the limit, so the
  // subtraction cannot wrap.
  if (samples.size() > kMaxWavSamples - count_) {
    file_.Abandon();
    error = "too long for a WAV file";
    return false;
  }
  bytes_.clear();
  AppendPcm16(bytes_, samples);
  count_ += samples.size();
  return file_.Write(bytes_, error);
}

bool WavFileWriter::Finish(std::string& error) {
  const auto header = WavHeader(rate_, static_cast<uint32_t>(count_));
  // A failed header update skips the commit.
  return file_.WriteAt(0, header, error) && file_.Commit(error);
}

}  // namespace klar::vgm
