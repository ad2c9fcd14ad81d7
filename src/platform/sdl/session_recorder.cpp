/*
 * Turns a time-stamped stream of sound-chip port accesses into a file, by one of two routes. The
 * WAV route runs its own chip emulator, renders samples as the time stamps advance and appends
 * them to the file in chunks. The VGM route pairs each data byte with the last address and keeps
 * the writes in memory until the end. Both keep an error text that is empty while all is well, and
 * OpenSessionRecorder hands out a recorder only after its Open has succeeded.
 */
#include "platform/sdl/session_recorder.h"

#include <cmath>
#include <vector>

#include "core/file_system.h"
#include "platform/vgm/vgm_writer.h"
#include "platform/vgm/wav_file.h"
#include "platform/ym3812/ym3812.h"

namespace klar {

namespace {

class WavRecorder : public SessionRecorder {
 public:
  explicit WavRecorder(bool with_chip) {
    if (with_chip) chip_ = std::make_unique<ym3812::Chip>();
  }
  bool Open(const std::string& path, std::string& error) {
    const double rate = ym3812::kDefaultClock / static_cast<double>(ym3812::kCyclesPerSample);
    return wav_.Open(path, static_cast<uint32_t>(std::lround(rate)), error);
  }

  // Rendering comes first, so samples that end by this time are made with the registers as they
  // stood before the write.
  void Access(uint64_t cycle, bool data, uint8_t value) override {
    Advance(cycle);
    if (!chip_) return;
    if (data) {
      chip_->WriteData(cycle, value);
    } else {
      chip_->WriteAddress(cycle, value);
    }
  }

  void Advance(uint64_t cycle) override {
    // Renders every whole sample that ends by `cycle`; the chip places later writes
    // within the next sample itself.
    while (error_.empty() && SampleCycle(samples_) + ym3812::kCyclesPerSample <= cycle) {
      // The loop condition guarantees that `whole` is at least 1 and that the unsigned subtraction
      // cannot wrap. A gap of 10000 samples is made in passes of 4096, 4096 and 1808.
      const uint64_t whole = (cycle - SampleCycle(samples_)) / ym3812::kCyclesPerSample;
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(whole, kChunk));
      if (chip_) {
        chip_->Generate(buffer_, n);
      } else {
        std::fill(buffer_, buffer_ + n, int16_t{0});
      }
      samples_ += n;
      // A failed append leaves its message in error_, which ends this loop and turns later calls
      // into no-ops for the file.
      if (!wav_.Append(std::span<const int16_t>(buffer_, n), error_)) wav_.Abandon();
    }
  }

  bool Finish(uint64_t end_cycle, std::string& error) override {
    Advance(end_cycle);
    // After an earlier error the writer is already abandoned, so its Finish is skipped and the
    // first message is the one reported.
    if (error_.empty() && !wav_.Finish(error_)) wav_.Abandon();
    error = error_;
    return error_.empty();
  }

  const std::string& Error() const override { return error_; }

 private:
  static constexpr std::size_t kChunk = 4096;
  // Master-clock time at which sample k starts, as the emulator counts it.
  static uint64_t SampleCycle(uint64_t k) {
    return ym3812::kResetCycles + k * ym3812::kCyclesPerSample;
  }
  std::unique_ptr<ym3812::Chip> chip_;
  RealFileSystem files_;
  // Built from files_, which must therefore stay declared above it.
  vgm::WavFileWriter wav_{files_};
  uint64_t samples_ = 0;
  int16_t buffer_[kChunk];
  std::string error_;
};

class VgmRecorder : public SessionRecorder {
 public:
  explicit VgmRecorder(std::string path) : path_(std::move(path)) {}

  bool Open(std::string& error) {
    // Claims the name now, so that a bad path is reported at start-up, not at the end.
    SafeFileWriter probe(files_);
    if (!probe.Open(path_, error)) return false;
    probe.Abandon();
    return true;
  }

  void Access(uint64_t cycle, bool data, uint8_t value) override {
    if (!data) {
      // Selecting a register records nothing by itself; the address stays latched, so several data
      // writes in a row go to the same register.
      address_ = value;
      return;
    }
    writer_.Write(cycle, address_, value);
  }
  void Advance(uint64_t) override {}

  bool Finish(uint64_t end_cycle, std::string& error) override {
    const std::vector<uint8_t> bytes = writer_.Finish(end_cycle);
    // Only here can error_ be set, so Error() stays empty for as long as the session is being
    // recorded.
    if (!SafeWriteFile(files_, path_, bytes, error_)) {
      error = error_;
      return false;
    }
    return true;
  }
  const std::string& Error() const override { return error_; }

 private:
  std::string path_;
  RealFileSystem files_;
  vgm::VgmWriter writer_;
  uint8_t address_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<SessionRecorder> OpenSessionRecorder(const std::string& path,
                                                     SessionRecorder::Format format, bool with_chip,
                                                     std::string& error) {
  std::string why;
  if (format == SessionRecorder::Format::kWav) {
    auto wav = std::make_unique<WavRecorder>(with_chip);
    if (wav->Open(path, why)) return wav;
  } else {
    auto vgm = std::make_unique<VgmRecorder>(path);
    if (vgm->Open(why)) return vgm;
  }
  error = "cannot record to " + path + ": " + why;
  return nullptr;
}

}  // namespace klar
