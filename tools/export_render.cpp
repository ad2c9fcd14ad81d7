// klar-export SONG -o OUT.wav|OUT.vgm: plays a song (or an imported module) once through
// the emulator and writes the sound or the register writes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/song.h"
#include "export_commands.h"
#include "export_io.h"
#include "platform/vgm/resampler.h"
#include "platform/vgm/vgm_writer.h"
#include "platform/vgm/wav_file.h"
#include "platform/ym3812/ym3812.h"
#include "player/render.h"
#include "progress_bar.h"
#include "songfile/module_import.h"
#include "songfile/song_file.h"

namespace klar::exporter {
namespace {

// Songs are at most 186 KB; modules with 64 patterns of 8 channels about 1.1 MB.
constexpr std::streamoff kMaxInputBytes = 16 << 20;

// Ignores case, so "Tune.MOD" matches. The length test comes first because size() - 4 would wrap
// around on a shorter path.
bool EndsWithMod(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mod";
}

// "songs/tune.kla" gives "tune.kla"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Samples to a WAV file, converted to another rate on the way when asked.
class WavSink : public RenderSink {
 public:
  WavSink(vgm::WavFileWriter& wav, std::optional<vgm::Resampler>& resampler)
      : wav_(wav), resampler_(resampler) {}
  // Returns nothing to the renderer, so the first failure is kept in `error_` and later blocks are
  // dropped; Finish reports it. An empty `error_` means no failure so far, which is why a failed
  // Append that left no text gets a message here.
  void OnSamples(std::span<const int16_t> samples) override {
    if (!error_.empty()) return;
    if (resampler_) {
      converted_.clear();
      resampler_->Push(samples, converted_);
      if (!wav_.Append(converted_, error_) && error_.empty()) error_ = "cannot write the file";
    } else if (!wav_.Append(samples, error_) && error_.empty()) {
      error_ = "cannot write the file";
    }
  }
  // Call once, after the last OnSamples: it writes what the resampler still holds before the WAV
  // file is finished. After an earlier error it returns false without finishing the file, and the
  // caller abandons it.
  bool Finish(std::string& error) {
    if (resampler_ && error_.empty()) {
      converted_.clear();
      resampler_->Finish(converted_);
      wav_.Append(converted_, error_);
    }
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    return wav_.Finish(error);
  }

 private:
  // Both references belong to the caller and must outlive the sink. An empty optional means the
  // samples go out at the chip's own rate.
  vgm::WavFileWriter& wav_;
  std::optional<vgm::Resampler>& resampler_;
  std::vector<int16_t> converted_;
  std::string error_;
};

// Passes each register write on with its chip cycle, which gives the VGM its timing. It does not
// override OnSamples, as a VGM stores no sound.
class VgmSink : public RenderSink {
 public:
  explicit VgmSink(vgm::VgmWriter& writer) : writer_(writer) {}
  void OnWrite(uint64_t cycle, uint8_t reg, uint8_t value) override {
    writer_.Write(cycle, reg, value);
  }
  void OnLoopPoint(uint64_t cycle) override { writer_.SetLoopPoint(cycle); }

 private:
  vgm::VgmWriter& writer_;
};

}  // namespace

// Loads the song, works out its length, then steps a SongRenderer to the end with the sink for the
// chosen output. Returns 0, or 1 through Fail.
int ExportSongRender(const ExportOptions& options) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(options.input, kMaxInputBytes, "too large for a song or module", bytes, error))
    return Fail(options.input, error);
  const MemoryBudget budget;
  Song song;
  NewSong(song, budget);
  const bool loaded = EndsWithMod(options.input) ? ImportModule(bytes, song, budget, error)
                                                 : ParseSong(bytes, song, budget, error);
  if (!loaded) return Fail(options.input, error);

  const bool to_vgm = options.output.size() >= 4 &&
                      (options.output.compare(options.output.size() - 4, 4, ".vgm") == 0 ||
                       options.output.compare(options.output.size() - 4, 4, ".VGM") == 0);
  RenderOptions render;
  render.loops = std::max(options.loops, 1);
  render.max_seconds = options.seconds;
  // A loop point is marked only in a VGM that plays more than one pass.
  render.mark_loop = to_vgm && render.loops > 1;

  // Expected length in chip cycles, for the progress bar and the WAV size check. The tail is added
  // unless a loop is marked, and the time limit is applied last: with a 10 s song and a 2 s tail,
  // --seconds 5 gives 5 s and --seconds 20 leaves 12 s.
  uint64_t total = MeasureSong(song, render);
  if (!render.mark_loop) total += SecondsToCycles(render.tail_seconds);
  if (render.max_seconds > 0) total = std::min(total, SecondsToCycles(render.max_seconds));
  const uint64_t total_samples = total / ym3812::kCyclesPerSample;

  ym3812::Chip chip;
  const auto native_rate = static_cast<uint32_t>(std::lround(chip.SampleRate()));
  ProgressBar progress(options.progress, total_samples);

  if (to_vgm) {
    vgm::VgmWriter writer(chip.ClockHz());
    vgm::Gd3Tag tag;
    tag.track_name = BaseName(options.input);
    tag.system_name = "IBM PC / AdLib";
    tag.vgm_by = "klar-export";
    writer.SetGd3(tag);
    VgmSink sink(writer);
    SongRenderer renderer(song, &chip, &sink, render);
    while (renderer.Step()) progress.Update(renderer.SamplesRendered());
    progress.End();
    // The end time is passed in chip cycles, the unit of the logged writes, so the samples
    // rendered are multiplied back. The whole VGM is built in memory and reaches the disk only
    // after rendering is over.
    const std::vector<uint8_t> file =
        writer.Finish(renderer.SamplesRendered() * ym3812::kCyclesPerSample);
    RealFileSystem files;
    if (!SafeWriteFile(files, options.output, file, error)) return Fail(options.output, error);
    return 0;
  }

  const uint32_t rate = options.rate > 0 ? static_cast<uint32_t>(options.rate) : native_rate;
  std::optional<vgm::Resampler> resampler;
  // Asking for the rounded native rate counts as no conversion. Otherwise the resampler gets the
  // clock and the cycles per sample, not the rounded rate.
  if (rate != native_rate) resampler.emplace(chip.ClockHz(), ym3812::kCyclesPerSample, rate);
  const uint64_t out_samples = resampler ? resampler->OutputCount(total_samples) : total_samples;
  // Checked on the converted count and before Open, so a render that is too long fails before the
  // output is opened.
  if (out_samples > vgm::kMaxWavSamples) return Fail(options.output, "too long for a WAV file");
  RealFileSystem files;
  vgm::WavFileWriter wav(files);
  if (!wav.Open(options.output, rate, error)) return Fail(options.output, error);
  WavSink sink(wav, resampler);
  SongRenderer renderer(song, &chip, &sink, render);
  while (renderer.Step()) progress.Update(renderer.SamplesRendered());
  progress.End();
  // Write errors from the whole render surface here, because the loop above does not stop for
  // them.
  if (!sink.Finish(error)) {
    wav.Abandon();
    return Fail(options.output, error);
  }
  return 0;
}

}  // namespace klar::exporter
