// The real platform: an SDL2 window showing the text screen, the keyboard as the PC's
// keyboard interrupt and BIOS would deliver it, the OPL2 emulator on the audio thread
// (whose sample clock is also the interval timer), the bell, and session recording.
//
// Construction never fails for want of sound: without an audio device the same
// timeline runs from a steady clock, silently. It fails only when there is no window
// (SDL video cannot start) or the font or the recording file cannot be used.
//
//   SdlOptions options;
//   options.font_path = cli.font;            // empty: the console-data default
//   std::string error;
//   auto platform = SdlPlatform::Create(options, error);
//   if (!platform) { std::fprintf(stderr, "klar: %s\n", error.c_str()); return 1; }
//   ... run the program on *platform ...
//   if (!platform->Shutdown(error)) std::fprintf(stderr, "klar: %s\n", error.c_str());
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace klar {

constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

struct SdlOptions {
  // PSF (version 1 or 2, 8 x 16, optionally gzip-compressed); empty means kDefaultFontPath.
  std::string font_path;

  enum class Backend {
    kEmulator,  // the YM3812 emulator behind the ports
    kNone,      // an empty bus: nothing answers, the status port reads kEmptyBusStatus
  };
  Backend backend = Backend::kEmulator;

  // Records everything sent to the sound card while the platform lives; empty: nothing.
  enum class RecordFormat {
    kByExtension,  // ".wav" or ".vgm" (any case); anything else is refused
    kWav,          // the chip's output at its native rate, mono, 16-bit
    kVgm,          // the register writes with their times
  };
  std::string record_path;
  RecordFormat record_format = RecordFormat::kByExtension;

  bool fullscreen = false;
  // False runs silent on the steady clock without trying a device (tests, benchmarks).
  bool audio = true;
  // Device buffer in frames at the device rate; small keeps key-to-sound latency low.
  int audio_buffer_frames = 128;
  // How far after its tick a tick's register writes are played, in ms; 0 chooses from
  // the device buffer: two buffers, the engine's chunk and 9 ms (26 ms in debug and
  // sanitizer builds). The foreground has that much less a buffer and a chunk to make
  // them, so more keeps the music exact on a busy machine. Writes with no recent tick
  // (test notes) go a buffer and a chunk ahead of the audio either way.
  int playback_latency_ms = 0;
  std::string window_title = "klar";
  // The BIOS key delivered when the user closes the window (17 is Ctrl+Q, which the main
  // loop answers with its quit confirmation); 0 delivers nothing. CloseRequested() tells.
  uint8_t close_key = 17;
};

class SdlPlatform : public Platform {
 public:
  // Opens the window (and the audio device, when there is one). On failure returns null
  // and a message fit to show the user in `error`.
  static std::unique_ptr<SdlPlatform> Create(const SdlOptions& options, std::string& error);
  ~SdlPlatform() override;  // Shutdown() if it was not called; its error goes to stderr
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  // Stops the sound, finishes the recording (written to a temporary file, renamed into
  // place at the end) and closes the window. Safe to call twice; false with a message when
  // the recording could not be written.
  bool Shutdown(std::string& error);

  // --- Platform ---------------------------------------------------------------
  void OplWriteAddress(uint8_t reg) override;
  void OplWriteData(uint8_t value) override;
  uint8_t OplReadStatus() override;
  void OplReadData() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  KeyboardState& Keyboard() override;
  void Idle() override;
  void SetTimerDivisor(uint32_t divisor) override;
  void WaitTickFlag() override;
  TextScreen& Screen() override;
  void Bell() override;

  // --- for the shell ----------------------------------------------------------
  // The user asked to close the window (once set, stays set).
  bool CloseRequested() const;
  // Whether sound reaches a device (false: running silent on the steady clock).
  bool HasAudioDevice() const;

  // --- for tests and tools ----------------------------------------------------
  // Draws the current screen now and reads the window back: width * height * 3 bytes of
  // RGB, rows from the top. False if the renderer cannot read pixels.
  bool CaptureFrame(std::vector<uint8_t>& rgb, int& width, int& height);
  // Master-clock time the audio has been rendered to (or the steady clock has reached).
  uint64_t AudioCycle() const;
  // Ticks raised by the interval timer since start.
  uint64_t TickCount() const;
  // Time from the most recent key event (as SDL stamped it) to the moment the audio
  // thread handed the first sample rendered after that key's first register write to the
  // device, in microseconds, plus the device buffer that still lies ahead of it; negative
  // when not measured yet. See tests/platform/sdl/README.md.
  double LastKeyToSoundMicros() const;

  // How well the sound kept its time since start.
  struct AudioHealth {
    uint64_t late_writes = 0;  // register writes played later than their time
    // Tick waits that found a tick already come (the foreground was busy when it came, or
    // idle: the first wait after idle is one), so that tick's writes went late.
    uint64_t busy_ticks = 0;
    double slowest_tick_notice_ms = 0;  // from a tick to the wait for it returning, the most
    double tick_room_ms = 0;            // how long that may be before the tick is missed
    uint64_t callbacks = 0;             // buffers the device asked for
    uint64_t slow_callbacks = 0;        // buffers that took longer to fill than to play
    double max_callback_ms = 0;
  };
  AudioHealth Health() const;
  // How far after its tick a tick's register writes are played, in master-clock cycles.
  uint64_t PlaybackLatencyCycles() const;

  struct Impl;

 private:
  explicit SdlPlatform(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace klar
