#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

#include "platform/cp437.h"
#include "platform/opl_bus.h"
#include "platform/sdl/audio_engine.h"
#include "platform/sdl/audio_timeline.h"
#include "platform/sdl/key_translation.h"
#include "platform/sdl/psf_font.h"
#include "platform/sdl/session_recorder.h"
#include "platform/sdl/text_renderer.h"
#include "platform/ym3812/ym3812.h"

namespace klar {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint64_t kMasterClockHz = ym3812::kDefaultClock;
constexpr int kNativeRate = 49716;  // the chip's clock / 72, as a whole number for SDL
constexpr auto kPresentInterval = std::chrono::microseconds(16667);
constexpr auto kCursorBlinkHalf = milliseconds(229);  // 16 frames at 70 Hz
constexpr auto kRepeatDelay = milliseconds(500);
constexpr auto kRepeatInterval = std::chrono::microseconds(33333);
constexpr auto kAudioStallLimit = milliseconds(1000);
constexpr std::size_t kMaxPendingKeys = 64;
// How far ahead of the audio the foreground may stamp before it waits (fast playback
// paces itself against this), beyond the fixed latency.
constexpr uint64_t kMaxAheadCycles = kMasterClockHz / 10;
// The foreground's time from a tick to its last register write for it: waking up,
// the player's work, a screen update that was under way. Unoptimised and sanitizer
// builds run several times slower and need more room.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr double kForegroundSlackSeconds = 0.008;
#else
constexpr double kForegroundSlackSeconds = 0.025;
#endif
// Room for the foreground between reading the render position and queueing a write.
constexpr double kQueueSlackSeconds = 0.001;
// Without a device the clock runs smoothly; only the foreground's own delays count.
constexpr uint64_t kSilentLag = static_cast<uint64_t>(kMasterClockHz * kForegroundSlackSeconds);
constexpr uint64_t kSilentLead = static_cast<uint64_t>(kMasterClockHz * kQueueSlackSeconds);

uint64_t CyclesFromSeconds(double s) {
  return static_cast<uint64_t>(s * static_cast<double>(kMasterClockHz));
}

uint64_t CyclesFromNanos(int64_t ns) {
  if (ns <= 0) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * kMasterClockHz / 1000000000u);
}

int64_t NanosSince(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
}

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

class EmulatorSink : public ChipSink {
 public:
  void WriteAddress(uint64_t cycle, uint8_t value) override { chip_.WriteAddress(cycle, value); }
  void WriteData(uint64_t cycle, uint8_t value) override { chip_.WriteData(cycle, value); }
  void Generate(int16_t* out, std::size_t n) override { chip_.Generate(out, n); }

 private:
  ym3812::Chip chip_;
};

// What the audio callback works with; lives as long as the device is open.
//
// The callback renders the chip for exactly the frames the device asks for and resamples
// them itself (cubic interpolation, phase kept in whole numbers so it never drifts):
// SDL's own resampling stream takes its input in large batches, which would make the
// audio render tens of milliseconds at once and push every latency up by as much.
struct AudioOut {
  AudioEngine* engine = nullptr;
  int channels = 1;
  int device_rate = 48000;
  int device_frames = 256;
  // Output frame j lies at chip sample j * kMasterClockHz / (72 * device_rate): the
  // phase counts in units of 1 / (72 * device_rate) of a chip sample.
  uint64_t phase_unit = 72 * 48000;
  uint64_t phase = 0;                        // between window[1] and window[2]
  int16_t window[4]{};                       // four chip samples around the output position
  std::vector<int16_t> in;                   // the chip samples of one callback
  static constexpr std::size_t kChunk = 64;  // the engine renders this much at a time
  std::atomic<int64_t> key_ns{0};            // foreground: when the probed key came
  std::atomic<int64_t> key_to_sound_us{-1};  // audio thread: the result
  std::atomic<uint64_t> callbacks{0};
  std::atomic<uint64_t> slow_callbacks{0};  // took longer than the buffer they filled
  std::atomic<int64_t> max_callback_ns{0};

  // Chip samples the next `frames` output frames consume.
  std::size_t SamplesFor(std::size_t frames) const {
    return static_cast<std::size_t>((phase + frames * kMasterClockHz) / phase_unit);
  }
};

void AudioCallback(void* userdata, Uint8* out, int len) {
  auto* a = static_cast<AudioOut*>(userdata);
  const int64_t now_ns = SteadyNanos();
  const std::size_t frames = static_cast<std::size_t>(len) / (sizeof(int16_t) * a->channels);
  const std::size_t need = std::min(a->SamplesFor(frames), a->in.size());
  long probe = -1;
  for (std::size_t done = 0; done < need;) {
    const std::size_t n = std::min(AudioOut::kChunk, need - done);
    a->engine->Render(a->in.data() + done, n);
    const long hit = a->engine->TakeProbe();
    if (hit >= 0) probe = static_cast<long>(done) + hit;
    done += n;
  }
  auto* pcm = reinterpret_cast<int16_t*>(out);
  std::size_t pulled = 0;
  long probe_frame = -1;
  for (std::size_t j = 0; j < frames; ++j) {
    const float f = static_cast<float>(a->phase) / static_cast<float>(a->phase_unit);
    const float x0 = a->window[0], x1 = a->window[1], x2 = a->window[2], x3 = a->window[3];
    const float y =
        x1 +
        0.5f * f * (x2 - x0 + f * (2 * x0 - 5 * x1 + 4 * x2 - x3 + f * (3 * (x1 - x2) + x3 - x0)));
    const auto v = static_cast<int16_t>(std::clamp(std::lround(y), -32768L, 32767L));
    for (int c = 0; c < a->channels; ++c) *pcm++ = v;
    a->phase += kMasterClockHz;
    while (a->phase >= a->phase_unit) {
      a->phase -= a->phase_unit;
      a->window[0] = a->window[1];
      a->window[1] = a->window[2];
      a->window[2] = a->window[3];
      a->window[3] = pulled < need ? a->in[pulled] : a->window[3];
      if (static_cast<long>(pulled) == probe) probe_frame = static_cast<long>(j) + 1;
      ++pulled;
    }
  }
  if (probe_frame >= 0) {
    // This buffer starts playing when the one in the device ends (about a buffer after
    // the callback began, or now if rendering ran late).
    const double buffer_ns = 1e9 * a->device_frames / a->device_rate;
    const double start_ns =
        std::max(static_cast<double>(now_ns) + buffer_ns, static_cast<double>(SteadyNanos()));
    const double sound_ns = start_ns + static_cast<double>(probe_frame) * 1e9 / a->device_rate;
    const int64_t key_ns = a->key_ns.load(std::memory_order_acquire);
    a->key_to_sound_us.store(static_cast<int64_t>((sound_ns - static_cast<double>(key_ns)) / 1e3),
                             std::memory_order_release);
  }
  const int64_t took = SteadyNanos() - now_ns;
  a->callbacks.fetch_add(1, std::memory_order_relaxed);
  if (took * a->device_rate > int64_t{1000000000} * static_cast<int64_t>(frames)) {
    a->slow_callbacks.fetch_add(1, std::memory_order_relaxed);
  }
  if (took > a->max_callback_ns.load(std::memory_order_relaxed)) {
    a->max_callback_ns.store(took, std::memory_order_relaxed);
  }
}

// A key event on its way to the keyboard interrupt and the BIOS key buffer.
struct RawKey {
  keys::PcScan scan;  // code 0: a key with no scan event (composed text, window close)
  bool pressed = true;
  bool gives_key = false;
  keys::BiosKey key;
  int64_t at_ns = 0;
};

int HeldIndex(keys::PcScan k) {
  return k.code | (k.extended ? 0x80 : 0);
}

bool IsModifier(keys::PcScan k) {
  switch (k.code) {
    case 0x1D:
    case 0x2A:
    case 0x36:
    case 0x38:
    case 0x3A:
    case 0x45:
    case 0x46:
      return true;
    case 0x5B:
    case 0x5C:
      return k.extended;
    default:
      return false;
  }
}

}  // namespace

struct SdlPlatform::Impl {
  SdlOptions options;
  bool shut_down = false;

  // --- video ---
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_w = 0, texture_h = 0;
  Font font;
  TextScreen screen;
  TextScreen drawn;  // the screen as last drawn
  std::vector<uint32_t> pixels;
  bool redraw = true;
  bool drawn_blink = false;
  Clock::time_point start = Clock::now();
  Clock::time_point last_present{};

  // --- keyboard ---
  KeyboardState keyboard;
  std::deque<RawKey> pending;
  std::deque<uint8_t> bios;
  std::array<bool, 256> held{};
  std::array<bool, 256> consumed{};  // presses taken by the window (Alt+Enter)
  bool altgr = false;
  std::optional<std::size_t> awaiting_text;  // index into pending
  bool suppress_text = false;
  bool repeat_active = false;
  RawKey repeat_key;
  Clock::time_point repeat_next{};
  bool close_requested = false;

  // --- sound ---
  std::unique_ptr<ym3812::Chip> status_chip;  // answers status reads on the foreground
  uint8_t status_address = 0;
  std::unique_ptr<EmulatorSink> audio_chip;
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<AudioOut> audio;
  SDL_AudioDeviceID device = 0;
  WriteStamper stamper{kSilentLag, kSilentLead};
  uint32_t seq = 0;
  uint32_t divisor = 65536;
  uint64_t seen_ticks = 0;
  uint64_t busy_ticks = 0;      // ticks the foreground found already come
  uint64_t slowest_notice = 0;  // the longest from a tick to the foreground seeing it
  // The steady clock standing in for the audio clock when there is no device.
  uint64_t silent_base = 0;
  Clock::time_point silent_start = Clock::now();
  TickTimeline silent_timeline;
  static constexpr uint64_t kTickHistory = AudioEngine::kTickRing;
  std::array<uint64_t, kTickHistory> silent_ticks{};
  // Stall detection of the device.
  uint64_t last_rendered = 0;
  Clock::time_point last_progress = Clock::now();
  std::unique_ptr<SessionRecorder> recorder;

  ~Impl() {
    std::string error;
    if (!Shutdown(error)) std::fprintf(stderr, "klar: %s\n", error.c_str());
  }

  // ------------------------------------------------------------------- sound ----
  bool Audible() const { return device != 0; }

  uint64_t RenderedCycle() {
    if (Audible()) return engine->RenderedCycle();
    return silent_base + CyclesFromNanos(NanosSince(silent_start, Clock::now()));
  }

  // Ticks raised so far (the silent clock's are raised here, as time passes).
  uint64_t TickCount() {
    if (Audible()) {
      CheckAudioAlive();
      if (Audible()) return engine->LastTick().count;
    }
    const uint64_t now = RenderedCycle();
    while (silent_timeline.NextTickCycle() <= now) {
      silent_timeline.AdvanceTo(silent_timeline.NextTickCycle());
      silent_ticks[silent_timeline.Ticks() % kTickHistory] = silent_timeline.LastTickCycle();
    }
    return silent_timeline.Ticks();
  }

  // The cycle of tick k, or 0 if it is too old to be known.
  uint64_t TickCycle(uint64_t k) {
    if (Audible()) return engine->TickCycle(k);
    const uint64_t count = silent_timeline.Ticks();
    if (k == 0 || k > count || count - k >= kTickHistory) return 0;
    return silent_ticks[k % kTickHistory];
  }

  void GoSilent(const char* why) {
    std::fprintf(stderr, "klar: %s; running silent\n", why);
    if (device != 0) {
      SDL_CloseAudioDevice(device);  // waits for the callback; the engine is ours again
      device = 0;
      silent_base = engine->RenderedCycle();
      silent_start = Clock::now();
      silent_timeline = engine->Timeline();
      for (uint64_t k = silent_timeline.Ticks();
           k > 0 && silent_timeline.Ticks() - k < kTickHistory; --k) {
        silent_ticks[k % kTickHistory] = engine->TickCycle(k);
      }
    } else {
      silent_base = ym3812::kResetCycles;
      silent_start = Clock::now();
    }
    silent_timeline.SetDivisor(divisor);
    SetLatency(kSilentLag, kSilentLead);
  }

  // A chosen playback latency replaces the foreground's room after a tick.
  void SetLatency(uint64_t lag, uint64_t lead) {
    if (options.playback_latency_ms > 0) {
      const uint64_t total = CyclesFromSeconds(options.playback_latency_ms / 1000.0);
      lag = total > lead ? total - lead : 0;
    }
    stamper.SetLatency(lag, lead);
  }

  void CheckAudioAlive() {
    const uint64_t rendered = engine->RenderedCycle();
    const auto now = Clock::now();
    if (rendered != last_rendered) {
      last_rendered = rendered;
      last_progress = now;
    } else if (now - last_progress > kAudioStallLimit) {
      GoSilent("the sound device stopped playing");
    }
  }

  // Waits (pumping events, presenting) until the audio has reached `cycle`.
  void WaitForAudio(uint64_t cycle) {
    while (RenderedCycle() < cycle) {
      PumpAndPresent();
      if (Audible()) CheckAudioAlive();
      SDL_Delay(1);
    }
  }

  uint64_t Access() {
    const uint64_t rendered = RenderedCycle();
    const uint64_t at = stamper.Access(rendered);
    if (at > rendered + stamper.Latency() + kMaxAheadCycles) {
      WaitForAudio(at - stamper.Latency() - kMaxAheadCycles);
    }
    return at;
  }

  void SendWrite(uint64_t at, bool data, uint8_t value) {
    // The status chip only answers status reads: it needs the timer registers and
    // nothing else (it never renders, so it must not collect the other writes).
    if (!data) status_address = value;
    if (status_chip && (!data || (status_address >= 0x02 && status_address <= 0x04))) {
      if (data) {
        status_chip->WriteData(at, value);
      } else {
        status_chip->WriteAddress(at, value);
      }
    }
    if (recorder) recorder->Access(at, data, value);
    if (!Audible() || !audio_chip) return;
    const PortWrite w{at, ++seq, data, value};
    while (!engine->Push(w)) {
      WaitForAudio(RenderedCycle() + kCyclesPerChipSample * 64);
      if (!Audible()) return;
    }
  }

  bool OpenAudio(std::string& message) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      message = std::string("no sound device (") + SDL_GetError() + ")";
      return false;
    }
    audio = std::make_unique<AudioOut>();
    audio->engine = engine.get();
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(std::clamp(options.audio_buffer_frames, 32, 8192));
    want.callback = AudioCallback;
    want.userdata = audio.get();
    device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
      message = std::string("no sound device (") + SDL_GetError() + ")";
      return false;
    }
    audio->channels = have.channels;
    audio->device_rate = have.freq;
    audio->device_frames = have.samples;
    audio->phase_unit = uint64_t{kCyclesPerChipSample} * static_cast<uint64_t>(have.freq);
    // SDL may ask for more than one buffer's frames in a call; leave room for a few.
    audio->in.assign(audio->SamplesFor(static_cast<std::size_t>(have.samples) * 4) + 2, 0);
    // A write must reach the queue before the audio renders its time. The audio renders
    // a buffer at a time, so a write goes at least a buffer (and a chunk of the engine)
    // ahead of the render position; after a tick the foreground has another buffer (the
    // render position moves a buffer at a time) and its own slack to make its writes.
    const double buffer_s = static_cast<double>(have.samples) / have.freq;
    const double chunk_s = static_cast<double>(AudioOut::kChunk) / kNativeRate;
    SetLatency(CyclesFromSeconds(buffer_s + kForegroundSlackSeconds),
               CyclesFromSeconds(buffer_s + chunk_s + kQueueSlackSeconds));
    last_progress = Clock::now();
    SDL_PauseAudioDevice(device, 0);
    return true;
  }

  // ---------------------------------------------------------------- keyboard ----
  keys::Modifiers CurrentModifiers() const {
    keys::Modifiers m;
    m.shift = held[0x2A] || held[0x36];
    m.ctrl = held[0x1D] || held[0x1D | 0x80];
    m.alt = held[0x38] || (held[0x38 | 0x80] && !altgr);
    const SDL_Keymod mod = SDL_GetModState();
    m.num_lock = (mod & KMOD_NUM) != 0;
    m.caps_lock = (mod & KMOD_CAPS) != 0;
    return m;
  }

  void Queue(const RawKey& e) {
    // A full buffer drops further presses, as the BIOS does; releases always get in.
    if (e.pressed && pending.size() >= kMaxPendingKeys) return;
    pending.push_back(e);
  }

  void OnKeyDown(const SDL_KeyboardEvent& ev) {
    suppress_text = false;
    if (ev.repeat) return;  // repeat is ours, on our own timer
    const keys::PcScan pc = keys::PcScanForSdl(ev.keysym.scancode);
    if (pc.code == 0) return;
    const int index = HeldIndex(pc);
    if (pc.code == 0x38 && pc.extended) {
      altgr = ev.keysym.sym == SDLK_MODE || (ev.keysym.mod & KMOD_MODE) != 0;
    }
    const keys::Modifiers mods = CurrentModifiers();
    if (pc.code == 0x1C && mods.alt && !mods.ctrl) {
      ToggleFullscreen();
      consumed[index] = true;
      return;
    }
    held[index] = true;
    RawKey e;
    e.scan = pc;
    e.pressed = true;
    e.at_ns = SteadyNanos() - static_cast<int64_t>(SDL_GetTicks() - ev.timestamp) * 1000000;
    bool wants_text = false;
    if (!IsModifier(pc)) {
      std::optional<keys::BiosKey> key;
      if (mods.alt || mods.ctrl) {
        // Shortcuts follow the letter the layout puts on the key; other keys go by position.
        keys::PcScan layer_key = pc;
        if (const uint8_t letter = keys::LetterScan(static_cast<char32_t>(ev.keysym.sym))) {
          layer_key = {letter, false};
        }
        key = keys::BiosKeyFor(layer_key, mods);
        suppress_text = true;  // the text SDL sends for Alt+letter is not typing
      } else if (keys::TypesText(pc, mods)) {
        wants_text = true;
      } else {
        key = keys::BiosKeyFor(pc, mods);
        suppress_text = true;  // Space: the table's key, not a second one from the text
      }
      if (key) {
        e.gives_key = true;
        e.key = *key;
      }
    }
    Queue(e);
    if (wants_text && !pending.empty() && pending.back().scan == pc) {
      awaiting_text = pending.size() - 1;
    }
    if (IsModifier(pc)) {
      repeat_active = false;
    } else {
      repeat_active = true;
      repeat_key = e;
      repeat_next = Clock::now() + kRepeatDelay;
    }
  }

  void OnKeyUp(const SDL_KeyboardEvent& ev) {
    const keys::PcScan pc = keys::PcScanForSdl(ev.keysym.scancode);
    if (pc.code == 0) return;
    const int index = HeldIndex(pc);
    if (consumed[index]) {
      consumed[index] = false;
      return;
    }
    if (!held[index]) return;
    held[index] = false;
    if (pc.code == 0x38 && pc.extended) altgr = false;
    RawKey e;
    e.scan = pc;
    e.pressed = false;
    Queue(e);
    if (IsModifier(pc) || (repeat_active && repeat_key.scan == pc)) repeat_active = false;
  }

  void OnText(const char* utf8) {
    if (suppress_text) {
      suppress_text = false;
      return;
    }
    for (const char32_t c : DecodeUtf8(utf8)) {
      const std::optional<uint8_t> ch = Cp437FromTypedCharacter(c);
      if (!ch || *ch == 0) continue;
      if (awaiting_text && *awaiting_text < pending.size()) {
        RawKey& e = pending[*awaiting_text];
        e.gives_key = true;
        e.key = {*ch, e.scan.code};
        if (repeat_active && repeat_key.scan == e.scan) repeat_key = e;
        awaiting_text.reset();
        continue;
      }
      RawKey e;  // composed text: a key with no key event of its own
      e.gives_key = true;
      e.key = {*ch, 0};
      e.at_ns = SteadyNanos();
      Queue(e);
    }
  }

  void ReleaseAllKeys() {
    for (int index = 0; index < 256; ++index) {
      if (!held[index]) continue;
      held[index] = false;
      RawKey e;
      e.scan = {static_cast<uint8_t>(index & 0x7F), (index & 0x80) != 0};
      e.pressed = false;
      Queue(e);
    }
    altgr = false;
    repeat_active = false;
  }

  void HandleEvent(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_KEYDOWN:
        OnKeyDown(ev.key);
        break;
      case SDL_KEYUP:
        OnKeyUp(ev.key);
        break;
      case SDL_TEXTINPUT:
        OnText(ev.text.text);
        break;
      case SDL_QUIT:
        close_requested = true;
        if (options.close_key != 0) {
          RawKey e;
          e.gives_key = true;
          e.key = {options.close_key, 0};
          Queue(e);
        }
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAllKeys();
        redraw = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        redraw = true;
        break;
      default:
        break;
    }
  }

  void Pump() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) HandleEvent(ev);
    // A key that should have typed a character and got none (a dead key) gives no key.
    awaiting_text.reset();
    suppress_text = false;
    const auto now = Clock::now();
    if (repeat_active && now >= repeat_next) {
      Queue(repeat_key);
      repeat_next += kRepeatInterval;
      if (repeat_next < now) repeat_next = now + kRepeatInterval;
    }
    if (recorder) recorder->Advance(std::min(RenderedCycle(), stamper.NextCycle()));
  }

  // Runs the keyboard interrupt for pending events until one puts a key into the buffer,
  // so that the key tables show what they showed when that key came.
  void Deliver() {
    while (!pending.empty() && bios.empty()) {
      const RawKey e = pending.front();
      pending.pop_front();
      bool passed = true;
      if (e.scan.code != 0) {
        uint8_t bytes[2];
        const int n = keys::ScanBytes(e.scan, e.pressed, bytes);
        for (int i = 0; i < n; ++i) passed = keys::HandleScanByte(keyboard, bytes[i]);
      }
      if (!e.pressed || !e.gives_key || !passed) continue;
      bios.push_back(e.key.ch);
      if (e.key.ch == 0) bios.push_back(e.key.extended);
      if (audio && e.scan.code != 0) {
        audio->key_to_sound_us.store(-1, std::memory_order_release);
        audio->key_ns.store(e.at_ns, std::memory_order_release);
        engine->ArmProbe(seq + 1);
      }
    }
  }

  // Waits for an event or until `timeout_ms`, handling what comes.
  void WaitEvent(int timeout_ms) {
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, std::max(timeout_ms, 1))) HandleEvent(ev);
    Pump();
  }

  int MillisToNextDeadline() {
    const auto now = Clock::now();
    auto next = now + milliseconds(50);
    const auto since = now - start;
    const auto blink_next = start + (since / kCursorBlinkHalf + 1) * kCursorBlinkHalf;
    next = std::min(next, blink_next);
    if (repeat_active) next = std::min(next, repeat_next);
    if (screen.dirty || redraw || ScreenChanged()) {
      next = std::min(next, last_present + kPresentInterval);
    }
    const auto ms = std::chrono::duration_cast<milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 1, 50));
  }

  // ------------------------------------------------------------------ screen ----
  bool BlinkOn(Clock::time_point now) const { return ((now - start) / kCursorBlinkHalf) % 2 == 0; }

  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw = true;
  }

  bool Draw(bool blink) {
    RenderTextScreen(screen, font, blink, pixels, &drawn, drawn_blink);
    const int w = FrameWidth(screen);
    const int h = FrameHeight(screen);
    if (texture == nullptr || texture_w != w || texture_h != h) {
      if (texture) SDL_DestroyTexture(texture);
      texture =
          SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (texture == nullptr) return false;
      texture_w = w;
      texture_h = h;
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
    const uint32_t border = PaletteRgb(screen.palette[screen.border & 0x0F]);
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(border >> 16),
                           static_cast<Uint8>(border >> 8), static_cast<Uint8>(border), 255);
    SDL_RenderClear(renderer);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    const int scale = FitScale(out_w, out_h, w, h);
    const SDL_Rect dst{(out_w - w * scale) / 2, (out_h - h * scale) / 2, w * scale, h * scale};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    screen.dirty = false;
    redraw = false;
    drawn_blink = blink;
    drawn = screen;
    return true;
  }

  // Whether the screen differs from what was drawn last. Writers are asked to set
  // `dirty`, but a moved cursor or a new border colour easily comes without it.
  bool ScreenChanged() const {
    const TextScreen& d = drawn;
    const TextScreen& s = screen;
    return s.columns != d.columns || s.rows != d.rows || s.cursor_column != d.cursor_column ||
           s.cursor_row != d.cursor_row || s.cursor_visible != d.cursor_visible ||
           s.border != d.border || s.palette != d.palette ||
           s.user_glyphs_loaded != d.user_glyphs_loaded || s.user_glyphs != d.user_glyphs ||
           s.memory != d.memory;
  }

  void MaybePresent() {
    const auto now = Clock::now();
    if (now - last_present < kPresentInterval) return;
    const bool blink = BlinkOn(now);
    if (!screen.dirty && !redraw && blink == drawn_blink && !ScreenChanged()) {
      last_present = now;  // looked: nothing to draw until the next interval
      return;
    }
    if (Draw(blink)) SDL_RenderPresent(renderer);
    last_present = now;
  }

  void PumpAndPresent() {
    Pump();
    Deliver();
    MaybePresent();
  }

  bool Shutdown(std::string& error) {
    if (shut_down) return true;
    shut_down = true;
    const uint64_t end = RenderedCycle();
    if (device != 0) {
      SDL_CloseAudioDevice(device);
      device = 0;
    }
    bool ok = true;
    if (recorder) {
      ok = recorder->Finish(std::max(end, stamper.NextCycle()), error);
      recorder.reset();
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
    return ok;
  }
};

// ----------------------------------------------------------------- creation ----

std::unique_ptr<SdlPlatform> SdlPlatform::Create(const SdlOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->shut_down = true;  // nothing to undo until SDL is up

  const std::string font_path = options.font_path.empty() ? kDefaultFontPath : options.font_path;
  if (!LoadPsfFont(font_path, impl->font, error)) {
    if (options.font_path.empty()) {
      error += " (install the console-data package, or give another font with --font FILE)";
    }
    return nullptr;
  }

  const bool with_chip = options.backend == SdlOptions::Backend::kEmulator;
  if (!options.record_path.empty()) {
    SessionRecorder::Format format = SessionRecorder::Format::kWav;
    switch (options.record_format) {
      case SdlOptions::RecordFormat::kWav:
        format = SessionRecorder::Format::kWav;
        break;
      case SdlOptions::RecordFormat::kVgm:
        format = SessionRecorder::Format::kVgm;
        break;
      case SdlOptions::RecordFormat::kByExtension: {
        const std::string& p = options.record_path;
        std::string ext = p.size() >= 4 ? p.substr(p.size() - 4) : "";
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".wav") {
          format = SessionRecorder::Format::kWav;
        } else if (ext == ".vgm") {
          format = SessionRecorder::Format::kVgm;
        } else {
          error = "cannot record to " + p + ": the name must end in .wav or .vgm";
          return nullptr;
        }
        break;
      }
    }
    impl->recorder = OpenSessionRecorder(options.record_path, format, with_chip, error);
    if (!impl->recorder) return nullptr;
  }

  // Ctrl+C in the terminal should end the program as usual, not post a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    impl->recorder.reset();  // abandons the file: nothing was recorded
    return nullptr;
  }
  impl->shut_down = false;

  // Start at the largest whole scale of the tracker's screen that fits the desktop.
  const int frame_w = kScreenColumns * kGlyphWidth;
  const int frame_h = kScreenRows * kGlyphHeight;
  SDL_Rect usable{0, 0, frame_w * 2, frame_h * 2};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int scale = FitScale(usable.w, usable.h - 48, frame_w, frame_h);
  const int window_w = scale * (frame_w + 2 * kBorderPixels);
  const int window_h = scale * (frame_h + 2 * kBorderPixels);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl->window = SDL_CreateWindow(options.window_title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, window_w, window_h, flags);
  if (impl->window == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    impl->recorder.reset();  // abandons the file: nothing was recorded
    return nullptr;
  }
  SDL_SetWindowMinimumSize(impl->window, frame_w + 2 * kBorderPixels, frame_h + 2 * kBorderPixels);
  impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
  if (impl->renderer == nullptr) {
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (impl->renderer == nullptr) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    impl->recorder.reset();  // abandons the file: nothing was recorded
    return nullptr;
  }
  SDL_StartTextInput();
  impl->screen.SetMode(80, 25);

  if (with_chip) {
    impl->status_chip = std::make_unique<ym3812::Chip>();
    impl->audio_chip = std::make_unique<EmulatorSink>();
  }
  impl->engine = std::make_unique<AudioEngine>(
      impl->audio_chip.get(), kMasterClockHz / double{kCyclesPerChipSample}, ym3812::kResetCycles);
  impl->silent_base = ym3812::kResetCycles;
  std::string why;
  if (!options.audio) {
    impl->silent_start = Clock::now();
  } else if (!impl->OpenAudio(why)) {
    impl->GoSilent(why.c_str());
  }
  impl->MaybePresent();
  return std::unique_ptr<SdlPlatform>(new SdlPlatform(std::move(impl)));
}

SdlPlatform::SdlPlatform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlPlatform::~SdlPlatform() = default;

bool SdlPlatform::Shutdown(std::string& error) {
  return impl_->Shutdown(error);
}

// ------------------------------------------------------------------- ports ----

void SdlPlatform::OplWriteAddress(uint8_t reg) {
  const uint64_t at = impl_->Access();
  impl_->SendWrite(at, false, reg);
}

void SdlPlatform::OplWriteData(uint8_t value) {
  const uint64_t at = impl_->Access();
  impl_->SendWrite(at, true, value);
}

uint8_t SdlPlatform::OplReadStatus() {
  const uint64_t at = impl_->Access();
  return impl_->status_chip ? impl_->status_chip->ReadStatus(at) : kEmptyBusStatus;
}

void SdlPlatform::OplReadData() {
  impl_->Access();
}

// ---------------------------------------------------------------- keyboard ----

bool SdlPlatform::KeyPressed() {
  impl_->PumpAndPresent();
  return !impl_->bios.empty();
}

uint8_t SdlPlatform::ReadKey() {
  for (;;) {
    impl_->PumpAndPresent();
    if (!impl_->bios.empty()) {
      const uint8_t key = impl_->bios.front();
      impl_->bios.pop_front();
      return key;
    }
    impl_->WaitEvent(impl_->MillisToNextDeadline());
  }
}

KeyboardState& SdlPlatform::Keyboard() {
  return impl_->keyboard;
}

void SdlPlatform::Idle() {
  impl_->PumpAndPresent();
  if (!impl_->bios.empty()) return;
  impl_->WaitEvent(impl_->MillisToNextDeadline());
  impl_->PumpAndPresent();
}

// ------------------------------------------------------------------- timer ----

void SdlPlatform::SetTimerDivisor(uint32_t divisor) {
  impl_->divisor = divisor == 0 ? 65536 : divisor;
  if (impl_->Audible()) {
    impl_->engine->SetDivisor(impl_->divisor);
  } else {
    impl_->TickCount();  // the change applies from the next tick after now
    impl_->silent_timeline.SetDivisor(impl_->divisor);
  }
}

void SdlPlatform::WaitTickFlag() {
  Impl& m = *impl_;
  for (;;) {
    m.PumpAndPresent();
    // The render position first: every tick before it is counted by then.
    const uint64_t rendered = m.RenderedCycle();
    const uint64_t count = m.TickCount();
    m.stamper.CatchUp(rendered);
    const auto tick = TakeTick(m.seen_ticks, count, m.stamper.Present(), rendered,
                               [&m](uint64_t k) { return m.TickCycle(k); });
    if (tick) {
      m.seen_ticks = tick->index;
      if (tick->waited) {
        m.stamper.WakeAt(tick->cycle);
        // (The count is read after the render position and may hold a newer tick.)
        m.slowest_notice =
            std::max(m.slowest_notice, std::max(rendered, tick->cycle) - tick->cycle);
      } else {
        ++m.busy_ticks;
      }
      return;
    }
    int wait_ms = 1;
    if (!m.Audible()) {
      const uint64_t now = m.RenderedCycle();
      const uint64_t next = std::max(m.silent_timeline.NextTickCycle(), m.stamper.Present() + 1);
      const uint64_t ms = next > now ? (next - now) * 1000 / kMasterClockHz : 0;
      wait_ms = static_cast<int>(std::min<uint64_t>(ms, 16));
    }
    if (wait_ms > 0) m.WaitEvent(wait_ms);
  }
}

// ------------------------------------------------------------ screen, bell ----

TextScreen& SdlPlatform::Screen() {
  return impl_->screen;
}

void SdlPlatform::Bell() {
  if (impl_->Audible()) impl_->engine->RingBell();
}

bool SdlPlatform::CloseRequested() const {
  return impl_->close_requested;
}
bool SdlPlatform::HasAudioDevice() const {
  return impl_->Audible();
}

bool SdlPlatform::CaptureFrame(std::vector<uint8_t>& rgb, int& width, int& height) {
  if (impl_->renderer == nullptr) return false;
  if (!impl_->Draw(impl_->BlinkOn(Clock::now()))) return false;
  SDL_GetRendererOutputSize(impl_->renderer, &width, &height);
  rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  const bool ok = SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                       width * 3) == 0;
  SDL_RenderPresent(impl_->renderer);
  impl_->last_present = Clock::now();
  return ok;
}

uint64_t SdlPlatform::AudioCycle() const {
  return impl_->RenderedCycle();
}
uint64_t SdlPlatform::TickCount() const {
  return impl_->TickCount();
}

double SdlPlatform::LastKeyToSoundMicros() const {
  if (!impl_->audio) return -1;
  return static_cast<double>(impl_->audio->key_to_sound_us.load(std::memory_order_acquire));
}

SdlPlatform::AudioHealth SdlPlatform::Health() const {
  AudioHealth h;
  h.late_writes = impl_->engine->LateWrites();
  h.busy_ticks = impl_->busy_ticks;
  h.slowest_tick_notice_ms = static_cast<double>(impl_->slowest_notice) * 1e3 / kMasterClockHz;
  h.tick_room_ms = static_cast<double>(impl_->stamper.Lag()) * 1e3 / kMasterClockHz;
  if (impl_->audio) {
    const AudioOut& a = *impl_->audio;
    h.callbacks = a.callbacks.load(std::memory_order_relaxed);
    h.slow_callbacks = a.slow_callbacks.load(std::memory_order_relaxed);
    h.max_callback_ms =
        static_cast<double>(a.max_callback_ns.load(std::memory_order_relaxed)) / 1e6;
  }
  return h;
}

uint64_t SdlPlatform::PlaybackLatencyCycles() const {
  return impl_->stamper.Latency();
}

}  // namespace klar
