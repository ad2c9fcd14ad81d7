// klar-export FILE.vgm -o OUT.wav [--rate N]: plays a YM3812 VGM through the emulator.
#include <cmath>
#include <cstdio>
#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "export_commands.h"
#include "export_io.h"
#include "platform/vgm/resampler.h"
#include "platform/vgm/vgm_file.h"
#include "platform/vgm/vgm_player.h"
#include "platform/vgm/wav_file.h"
#include "platform/ym3812/ym3812.h"
#include "progress_bar.h"

namespace klar::exporter {
namespace {

// YM3812 logs are kilobytes; anything this large is not one.
constexpr std::streamoff kMaxVgmBytes = 64 << 20;
// Samples asked for in one Render call, counted before any rate conversion.
constexpr std::size_t kChunk = 4096;

}  // namespace

// Pulls blocks from the player and appends them to the WAV file until the player returns none.
// Returns 0, or 1 through Fail.
int ExportVgmToWav(const ExportOptions& options) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(options.input, kMaxVgmBytes, "too large for a YM3812 VGM (over 64 MiB)", bytes,
                     error))
    return Fail(options.input, error);
  vgm::VgmFile file;
  if (!vgm::ReadVgm(bytes, file, error)) return Fail(options.input, error);

  ym3812::Chip chip(file.clock_hz);
  uint64_t cap = 0;  // chip samples; 0 = the whole file
  // Seconds times chip samples per second: at 49716 Hz, --seconds 2 gives a cap of 99432. A tiny
  // positive time would truncate to 0, which means the whole file, so it is raised to 1. The upper
  // bound keeps the cast within uint64_t; from there on the cap stays 0.
  const double wanted = options.seconds * file.clock_hz / ym3812::kCyclesPerSample;
  if (wanted > 0 && wanted < 1e18) cap = std::max<uint64_t>(1, static_cast<uint64_t>(wanted));
  vgm::VgmPlayer player(file, chip, options.loops, cap);

  // Taken from the clock in the file's header, so the default output rate follows the VGM being
  // played.
  const auto native_rate = static_cast<uint32_t>(
      std::lround(static_cast<double>(file.clock_hz) / ym3812::kCyclesPerSample));
  const uint32_t rate = options.rate > 0 ? static_cast<uint32_t>(options.rate) : native_rate;
  std::optional<vgm::Resampler> resampler;
  if (options.rate > 0 && rate != native_rate)
    resampler.emplace(file.clock_hz, ym3812::kCyclesPerSample, rate);
  // The WAV limit applies to samples after conversion, while the progress bar below counts them
  // before it.
  const uint64_t out_samples =
      resampler ? resampler->OutputCount(player.TotalSamples()) : player.TotalSamples();
  if (out_samples > vgm::kMaxWavSamples) return Fail(options.output, "too long for a WAV file");

  RealFileSystem files;
  vgm::WavFileWriter wav(files);
  if (!wav.Open(options.output, rate, error)) return Fail(options.output, error);
  ProgressBar progress(options.progress, player.TotalSamples());
  std::vector<int16_t> chunk(kChunk);
  std::vector<int16_t> converted;
  while (true) {
    // Zero samples mark the end of the VGM. That last pass still runs the body, since the
    // resampler's remaining output has to be fetched with Finish and appended before the loop
    // breaks.
    const std::size_t n = player.Render(chunk.data(), chunk.size());
    const std::span<const int16_t> rendered(chunk.data(), n);
    bool ok;
    if (resampler) {
      // Emptied on every pass so that Append gets only this pass's output.
      converted.clear();
      if (n > 0)
        resampler->Push(rendered, converted);
      else
        resampler->Finish(converted);
      ok = wav.Append(converted, error);
    } else {
      ok = wav.Append(rendered, error);
    }
    if (!ok) {
      progress.End();
      return Fail(options.output, error);
    }
    progress.Update(player.RenderedSamples());
    if (n == 0) break;
  }
  progress.End();
  if (!wav.Finish(error)) return Fail(options.output, error);
  return 0;
}

}  // namespace klar::exporter
