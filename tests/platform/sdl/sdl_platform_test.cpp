#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/scripted_platform.h"
#include "platform/sdl/psf_font.h"
#include "platform/vgm/vgm_file.h"
#include "platform/ym3812/ym3812.h"
#include "test_font.h"

namespace klar {
namespace {

class SdlPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir_ = testing::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    font_path_ = dir_ + "/test.psf";
    testing::WriteFile(font_path_, testing::TestPsf1());
    options_.font_path = font_path_;
    options_.audio = false;
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::unique_ptr<SdlPlatform> Open() {
    std::string error;
    auto p = SdlPlatform::Create(options_, error);
    EXPECT_NE(p, nullptr) << error;
    return p;
  }

  std::string dir_;
  std::string font_path_;
  SdlOptions options_;
};

void Push(SDL_Event e) {
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void Key(SDL_Scancode sc, SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  Push(e);
}

void Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  Push(e);
}

// A key that types: its key event, then the text the layout gives it.
void Type(SDL_Scancode sc, SDL_Keycode sym, const char* text) {
  Key(sc, sym, true);
  Text(text);
}

TEST_F(SdlPlatformTest, DrawsCellsBorderAndGlyphsIntoTheWindow) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  TextScreen& s = p->Screen();
  s.SetMode(kScreenColumns, kScreenRows);
  s.cursor_visible = false;
  s.border = 1;
  s.palette[5] = {0, 0, 25};
  s.Put(0, 0, 'A', 0x1E);
  s.Put(89, 29, 0xDB, 0x05);
  s.Put(45, 15, ' ', 0xC0);

  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(p->CaptureFrame(rgb, w, h));
  const int scale = std::min(w / 736, h / 496);
  ASSERT_GE(scale, 1);
  const int ox = (w - 720 * scale) / 2;
  const int oy = (h - 480 * scale) / 2;
  const auto at = [&](int x, int y) {
    const uint8_t* px = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    return uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
  };
  EXPECT_EQ(at(0, 0), 0x0000AAu) << "border";
  EXPECT_EQ(at(w - 1, h - 1), 0x0000AAu) << "border";
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = testing::TestGlyphRow('A', y) & (0x80 >> x);
      ASSERT_EQ(at(ox + x * scale, oy + y * scale), lit ? 0xFFFF55u : 0x0000AAu)
          << "pixel " << x << "," << y << " of the A";
    }
  }
  EXPECT_EQ(at(ox + 89 * 8 * scale + 3, oy + 29 * 16 * scale + 7), 0x000065u) << "colour 5";
  EXPECT_EQ(at(ox + 45 * 8 * scale + 4, oy + 15 * 16 * scale + 8), 0xFF5555u)
      << "bright red background";
}

TEST_F(SdlPlatformTest, TypedKeysFollowTheLayoutAndKeyTablesFollowThePosition) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  KeyboardState& kb = p->Keyboard();

  Type(SDL_SCANCODE_A, SDLK_a, "a");
  EXPECT_EQ(p->ReadKey(), 'a');
  EXPECT_EQ(kb.KeyStateTable[0x1E], 1);
  EXPECT_EQ(kb.LastScanCode, 0x1E);
  Key(SDL_SCANCODE_A, SDLK_a, false);
  EXPECT_FALSE(p->KeyPressed());
  EXPECT_EQ(kb.KeyStateTable[0x1E], 0);

  // A French layout: the key in the Q position types "a" and plays the note of Q.
  Type(SDL_SCANCODE_Q, SDLK_a, "a");
  EXPECT_EQ(p->ReadKey(), 'a');
  EXPECT_EQ(kb.LastScanCode, 0x10);
  Key(SDL_SCANCODE_Q, SDLK_a, false);

  // A German layout: Shift+3 types the section sign, code page 437 0x15.
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  Type(SDL_SCANCODE_3, SDLK_3, "\xC2\xA7");
  EXPECT_EQ(p->ReadKey(), 0x15);
  Key(SDL_SCANCODE_3, SDLK_3, false);
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  EXPECT_FALSE(p->KeyPressed());
}

TEST_F(SdlPlatformTest, ShortcutsComeFromKeyEventsNotFromText) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  Key(SDL_SCANCODE_LALT, SDLK_LALT, true);
  Type(SDL_SCANCODE_X, SDLK_x, "x");  // SDL sends text for Alt+letter too
  EXPECT_EQ(p->ReadKey(), 0);
  EXPECT_EQ(p->ReadKey(), 0x2D);
  Key(SDL_SCANCODE_X, SDLK_x, false);
  Key(SDL_SCANCODE_LALT, SDLK_LALT, false);
  EXPECT_FALSE(p->KeyPressed());

  // Ctrl with the letter the layout puts on the key: Ctrl+Z on the German Y position.
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
  Key(SDL_SCANCODE_Y, SDLK_z, true);
  EXPECT_EQ(p->ReadKey(), 26);
  Key(SDL_SCANCODE_Y, SDLK_z, false);
  Key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, true);
  EXPECT_EQ(p->ReadKey(), 0);
  EXPECT_EQ(p->ReadKey(), 0x76);
  Key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false);
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);

  Type(SDL_SCANCODE_SPACE, SDLK_SPACE, " ");  // one key, though SDL sends text for it too
  EXPECT_EQ(p->ReadKey(), ' ');
  Key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
  EXPECT_FALSE(p->KeyPressed());

  Key(SDL_SCANCODE_F5, SDLK_F5, true);
  EXPECT_EQ(p->ReadKey(), 0);
  EXPECT_EQ(p->ReadKey(), 0x3F);
  Key(SDL_SCANCODE_F5, SDLK_F5, false);
  EXPECT_FALSE(p->KeyPressed());
}

TEST_F(SdlPlatformTest, ExtendedKeysSendThePrefixFirst) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  KeyboardState& kb = p->Keyboard();
  kb.KeyStateTable[0x60] = 1;
  Key(SDL_SCANCODE_UP, SDLK_UP, true);
  EXPECT_EQ(p->ReadKey(), 0);
  EXPECT_EQ(p->ReadKey(), 0x48);
  EXPECT_EQ(kb.KeyStateTable[0x60], 0);
  EXPECT_EQ(kb.KeyStateTable[0x48], 1);
  EXPECT_EQ(kb.LastScanCode, 0x48);
  Key(SDL_SCANCODE_UP, SDLK_UP, false);
  EXPECT_FALSE(p->KeyPressed());
  EXPECT_EQ(kb.KeyStateTable[0x48], 0);
}

TEST_F(SdlPlatformTest, SwallowedEventIsRecordedButGivesNoKey) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  KeyboardState& kb = p->Keyboard();
  kb.SwallowNextKey = 1;
  Type(SDL_SCANCODE_B, SDLK_b, "b");
  EXPECT_FALSE(p->KeyPressed());
  EXPECT_EQ(kb.KeyStateTable[0x30], 1);
  EXPECT_EQ(kb.SwallowNextKey, 0);
  Key(SDL_SCANCODE_B, SDLK_b, false);
  Type(SDL_SCANCODE_B, SDLK_b, "b");
  EXPECT_EQ(p->ReadKey(), 'b');
}

TEST_F(SdlPlatformTest, TablesShowWhatTheyShowedWhenEachKeyCame) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  KeyboardState& kb = p->Keyboard();
  // Rolled fast, all in one batch: each key still reads with its own LastScanCode.
  Type(SDL_SCANCODE_Z, SDLK_z, "z");
  Type(SDL_SCANCODE_X, SDLK_x, "x");
  Key(SDL_SCANCODE_Z, SDLK_z, false);
  Key(SDL_SCANCODE_X, SDLK_x, false);
  EXPECT_EQ(p->ReadKey(), 'z');
  EXPECT_EQ(kb.LastScanCode, 0x2C);
  EXPECT_EQ(p->ReadKey(), 'x');
  EXPECT_EQ(kb.LastScanCode, 0x2D);
  EXPECT_EQ(kb.KeyStateTable[0x2C], 1);  // its release comes after the x
  EXPECT_FALSE(p->KeyPressed());
  EXPECT_EQ(kb.KeyStateTable[0x2C], 0);
  EXPECT_EQ(kb.KeyStateTable[0x2D], 0);
}

TEST_F(SdlPlatformTest, LosingFocusReleasesHeldKeys) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  KeyboardState& kb = p->Keyboard();
  Key(SDL_SCANCODE_F11, SDLK_F11, true);
  Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
  EXPECT_FALSE(p->KeyPressed());  // F11 gives no key, it is only watched
  EXPECT_EQ(kb.KeyStateTable[0x57], 1);
  EXPECT_EQ(kb.KeyStateTable[0x36], 1);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(e);
  EXPECT_FALSE(p->KeyPressed());
  EXPECT_EQ(kb.KeyStateTable[0x57], 0);
  EXPECT_EQ(kb.KeyStateTable[0x36], 0);
}

TEST_F(SdlPlatformTest, HeldKeyRepeatsOnItsOwnTimer) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  Type(SDL_SCANCODE_D, SDLK_d, "d");
  EXPECT_EQ(p->ReadKey(), 'd');
  // Repeats start after the delay; each brings the same character.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p->ReadKey(), 'd');
  Key(SDL_SCANCODE_D, SDLK_d, false);
  while (p->KeyPressed()) p->ReadKey();  // a repeat may have been due with the release
  const uint64_t until = SDL_GetTicks64() + 700;
  while (SDL_GetTicks64() < until) {
    ASSERT_FALSE(p->KeyPressed()) << "repeat went on after the release";
    p->Idle();
  }
}

TEST_F(SdlPlatformTest, ClosingTheWindowAsksToQuit) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->CloseRequested());
  SDL_Event e{};
  e.type = SDL_QUIT;
  Push(e);
  EXPECT_EQ(p->ReadKey(), 17);
  EXPECT_TRUE(p->CloseRequested());
}

TEST_F(SdlPlatformTest, SilentTimerTicksFromTheSteadyClock) {
  auto p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->HasAudioDevice());
  p->SetTimerDivisor(2982950 / 250);
  p->WaitTickFlag();
  const uint64_t ticks = p->TickCount();
  const uint64_t cycle = p->AudioCycle();
  for (int i = 0; i < 5; ++i) p->WaitTickFlag();
  EXPECT_GE(p->TickCount(), ticks + 5);
  EXPECT_GE(p->AudioCycle(), cycle + 4 * 3 * (2982950 / 250));
}

TEST_F(SdlPlatformTest, AudioThreadDrivesTheTimer) {
  options_.audio = true;
  auto p = Open();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->HasAudioDevice());
  p->SetTimerDivisor(2982950 / 250);
  p->WaitTickFlag();
  const uint64_t ticks = p->TickCount();
  for (int i = 0; i < 5; ++i) p->WaitTickFlag();
  EXPECT_GE(p->TickCount(), ticks + 5);
  std::string error;
  EXPECT_TRUE(p->Shutdown(error)) << error;
  EXPECT_TRUE(p->Shutdown(error)) << "a second shutdown is harmless";
}

TEST_F(SdlPlatformTest, NoSoundDeviceRunsSilent) {
  setenv("SDL_AUDIODRIVER", "klar-no-such-driver", 1);
  options_.audio = true;
  auto p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->HasAudioDevice());
  p->SetTimerDivisor(2982950 / 250);
  const uint64_t ticks = p->TickCount();
  for (int i = 0; i < 3; ++i) p->WaitTickFlag();
  EXPECT_GE(p->TickCount(), ticks + 2);
}

TEST_F(SdlPlatformTest, PortAccessesCannotRunFarAheadOfTheAudio) {
  // Fast playback skips the tick wait and paces itself by bus time alone: port accesses
  // then wait for the audio clock rather than fill the queue ahead without end.
  auto p = Open();
  ASSERT_NE(p, nullptr);
  const uint64_t start = p->AudioCycle();
  constexpr int kReads = 300000;  // about 0.3 s of bus time
  for (int i = 0; i < kReads; ++i) p->OplReadData();
  const uint64_t bus_cycles = uint64_t{kReads} * kBusCentiCyclesPerAccess / 100;
  const uint64_t slack = ym3812::kDefaultClock * 15 / 100;  // latency and the allowed lead
  EXPECT_GE(p->AudioCycle() + slack, start + bus_cycles);
}

// The detection routine's port sequence; true when the chip answered as one does.
bool Detect(Platform& p) {
  const auto write = [&](uint8_t reg, uint8_t value) {
    p.OplWriteAddress(reg);
    for (int i = 0; i < 6; ++i) p.OplReadStatus();
    p.OplWriteData(value);
    for (int i = 0; i < 35; ++i) p.OplReadData();
  };
  write(0x04, 0x60);
  write(0x04, 0x80);
  const uint8_t before = p.OplReadStatus();
  write(0x02, 0xFF);
  write(0x04, 0x21);
  for (int i = 0; i < 560; ++i) p.OplReadData();
  const uint8_t after = p.OplReadStatus();
  write(0x04, 0x60);
  write(0x04, 0x80);
  return (before & 0xE0) == 0 && (after & 0xE0) == 0xC0;
}

TEST_F(SdlPlatformTest, StatusReadsAnswerLikeTheChipWithTheSameBusTiming) {
  ym3812::Chip reference_chip;
  ScriptedPlatform reference(&reference_chip);
  const bool chip_detected = Detect(reference);
  std::printf("the emulator %s the detection\n", chip_detected ? "passes" : "fails");
  auto p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Detect(*p), chip_detected);
}

TEST_F(SdlPlatformTest, EmptyBusReadsAllOnes) {
  options_.backend = SdlOptions::Backend::kNone;
  auto p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->OplReadStatus(), kEmptyBusStatus);
  EXPECT_FALSE(Detect(*p));
}

void WriteRegister(Platform& p, uint8_t reg, uint8_t value) {
  p.OplWriteAddress(reg);
  for (int i = 0; i < 6; ++i) p.OplReadStatus();
  p.OplWriteData(value);
  for (int i = 0; i < 35; ++i) p.OplReadData();
}

TEST_F(SdlPlatformTest, RecordsTheRegisterWritesAsVgm) {
  options_.record_path = dir_ + "/session.vgm";
  auto p = Open();
  ASSERT_NE(p, nullptr);
  p->SetTimerDivisor(2982950 / 250);
  p->WaitTickFlag();
  WriteRegister(*p, 0xA0, 0x44);
  WriteRegister(*p, 0xB0, 0x31);
  p->WaitTickFlag();
  WriteRegister(*p, 0xB0, 0x11);
  EXPECT_FALSE(std::filesystem::exists(options_.record_path)) << "only complete files appear";
  std::string error;
  ASSERT_TRUE(p->Shutdown(error)) << error;

  vgm::VgmFile file;
  ASSERT_TRUE(vgm::ReadVgm(testing::ReadFile(options_.record_path), file, error)) << error;
  std::vector<std::pair<int, int>> writes;
  uint64_t wait_between = 0;
  for (const vgm::VgmEvent& e : file.events) {
    if (e.kind == vgm::VgmEvent::Kind::kWrite) writes.emplace_back(e.reg, e.value);
    if (e.kind == vgm::VgmEvent::Kind::kWait && writes.size() == 2) wait_between += e.samples;
  }
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{0xA0, 0x44}, {0xB0, 0x31}, {0xB0, 0x11}}));
  // The key-off follows a tick later: 1/100 s at this rate, 441 VGM samples.
  EXPECT_NEAR(static_cast<double>(wait_between), 441.0, 2.0);
}

TEST_F(SdlPlatformTest, RecordsTheChipOutputAsWav) {
  options_.record_path = dir_ + "/session.WAV";
  auto p = Open();
  ASSERT_NE(p, nullptr);
  p->SetTimerDivisor(2982950 / 250);
  for (int i = 0; i < 10; ++i) p->WaitTickFlag();
  const uint64_t samples = p->AudioCycle() / 72;
  std::string error;
  ASSERT_TRUE(p->Shutdown(error)) << error;
  const std::vector<uint8_t> wav = testing::ReadFile(options_.record_path);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVE", 4), 0);
  const uint32_t rate = wav[24] | wav[25] << 8 | wav[26] << 16 | wav[27] << 24;
  EXPECT_EQ(rate, 49716u);
  const uint32_t data_bytes = wav[40] | wav[41] << 8 | wav[42] << 16 | wav[43] << 24;
  EXPECT_EQ(data_bytes, wav.size() - 44);
  EXPECT_GE(data_bytes / 2, samples);
}

// A plain organ-like voice on channel 0, then its key-on.
void PlayNote(Platform& p) {
  const uint8_t setup[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00},
                              {0x60, 0xF2}, {0x63, 0xF2}, {0x80, 0x54}, {0x83, 0x54},
                              {0xC0, 0x06}, {0xA0, 0x44}, {0xB0, 0x31}};
  for (const auto& w : setup) WriteRegister(p, w[0], w[1]);
}

int64_t Energy(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
  int64_t sum = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) sum += std::abs(samples[i]);
  return sum;
}

std::vector<int16_t> Pcm16(const std::vector<uint8_t>& bytes, std::size_t offset) {
  std::vector<int16_t> out;
  for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return out;
}

TEST_F(SdlPlatformTest, WavRecordingHoldsTheNotesPlayed) {
  options_.record_path = dir_ + "/note.wav";
  auto p = Open();
  ASSERT_NE(p, nullptr);
  p->SetTimerDivisor(2982950 / 250);
  for (int i = 0; i < 5; ++i) p->WaitTickFlag();
  const uint64_t note_cycle = p->AudioCycle();
  PlayNote(*p);
  for (int i = 0; i < 10; ++i) p->WaitTickFlag();
  std::string error;
  ASSERT_TRUE(p->Shutdown(error)) << error;
  const std::vector<int16_t> pcm = Pcm16(testing::ReadFile(options_.record_path), 44);
  const std::size_t note_sample = note_cycle / 72;
  ASSERT_GT(pcm.size(), note_sample + 2000);
  EXPECT_EQ(Energy(pcm, 0, note_sample), 0) << "silence before the note";
  EXPECT_GT(Energy(pcm, note_sample, pcm.size()), 1000 * 100) << "the note";
}

// The audio thread's own output, through SDL's disk driver (as fast as it can write).
TEST_F(SdlPlatformTest, AudioThreadPlaysTheStampedWrites) {
  const std::string raw = dir_ + "/device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  options_.audio = true;
  auto p = Open();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->HasAudioDevice());
  p->SetTimerDivisor(2982950 / 250);
  for (int i = 0; i < 5; ++i) p->WaitTickFlag();
  PlayNote(*p);
  for (int i = 0; i < 50; ++i) p->WaitTickFlag();
  std::string error;
  ASSERT_TRUE(p->Shutdown(error)) << error;
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
  // 16-bit mono at 48 kHz, as asked of the device (the disk driver takes any format).
  const std::vector<int16_t> pcm = Pcm16(testing::ReadFile(raw), 0);
  ASSERT_GT(pcm.size(), 48000u * 5 / 100);
  EXPECT_EQ(Energy(pcm, 0, 48000 * 5 / 250 - 480), 0) << "silence before the note";
  EXPECT_GT(Energy(pcm, 0, pcm.size()), 1000 * 100) << "the note";
}

// Pattern play through the real platform: a reset of the chip and row 0 written at once,
// then Speed 6 tick waits a row. The foreground dawdles a few milliseconds here and
// there, as a busy machine does; the recording and the device's output (SDL's disk
// driver, in real time) must still hold the rows exactly six ticks apart.
struct PlayTiming {
  const char* name;
  int bpm;
  bool idle_first;  // the main loop sat idle for a while before the play started
};

class PlaybackTimingTest : public SdlPlatformTest,
                           public ::testing::WithParamInterface<PlayTiming> {};

// Key-ons of channel 0 in a VGM recording, in VGM samples (1/44100 s).
std::vector<uint64_t> KeyOns(const std::string& path) {
  vgm::VgmFile file;
  std::string error;
  EXPECT_TRUE(vgm::ReadVgm(testing::ReadFile(path), file, error)) << error;
  std::vector<uint64_t> at;
  uint64_t t = 0;
  for (const vgm::VgmEvent& e : file.events) {
    if (e.kind == vgm::VgmEvent::Kind::kWait) t += e.samples;
    if (e.kind == vgm::VgmEvent::Kind::kWrite && e.reg == 0xB0 && (e.value & 0x20)) {
      at.push_back(t);
    }
  }
  return at;
}

// Where the sound leaves near silence for a loud note: a short percussive note each row.
std::vector<std::size_t> Onsets(const std::vector<int16_t>& pcm) {
  std::vector<std::size_t> at;
  std::size_t quiet = 0;  // samples in a row below the low mark
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t start = kNone;
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const int v = std::abs(pcm[i]);
    if (v >= 100 && quiet >= 200) start = i;
    if (v >= 1000 && start != kNone) {
      at.push_back(start);
      start = kNone;
    }
    quiet = v < 100 ? quiet + 1 : 0;
  }
  return at;
}

TEST_P(PlaybackTimingTest, RowsComeExactlySpeedTicksApart) {
  const PlayTiming c = GetParam();
  const std::string raw = dir_ + "/device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  options_.audio = true;
  options_.record_path = dir_ + "/play.vgm";
  auto p = Open();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->HasAudioDevice());
  const uint32_t divisor = 2982950 / c.bpm;
  p->SetTimerDivisor(divisor);
  for (int i = 0; i < 3; ++i) p->WaitTickFlag();
  if (c.idle_first) {
    const uint64_t until = SDL_GetTicks64() + 1500;
    while (SDL_GetTicks64() < until) {
      ASSERT_FALSE(p->KeyPressed());
      p->Idle();
    }
  }
  // The key that starts the play.
  Type(SDL_SCANCODE_T, SDLK_t, "t");
  ASSERT_EQ(p->ReadKey(), 't');
  Key(SDL_SCANCODE_T, SDLK_t, false);
  for (int reg = 0x01; reg < 0xF6; ++reg) WriteRegister(*p, static_cast<uint8_t>(reg), 0);
  // A click of a note: full attack, a fast decay to silence, a fast release.
  const uint8_t voice[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00},
                              {0x60, 0xFF}, {0x63, 0xFB}, {0x80, 0xFF}, {0x83, 0xFF}};
  for (const auto& w : voice) WriteRegister(*p, w[0], w[1]);

  const char* seconds = std::getenv("KLAR_PLAY_SECONDS");
  const double play_s = seconds ? std::atof(seconds) : 2.0;
  const int rows = std::max(4, static_cast<int>(play_s * c.bpm * 2 / 5 / 6));
  uint64_t seed = 12345;
  for (int row = 0; row < rows; ++row) {
    WriteRegister(*p, 0xB0, 0x11);  // the note: off, then on
    WriteRegister(*p, 0xA0, 0x44);
    WriteRegister(*p, 0xB0, 0x31);
    for (int tick = 0; tick < 6; ++tick) {
      ASSERT_FALSE(p->KeyPressed());  // the player looks for a key on every tick
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      if ((seed >> 60) == 0) SDL_Delay(static_cast<Uint32>(1 + (seed >> 40) % 4));
      p->WaitTickFlag();
    }
  }
  const SdlPlatform::AudioHealth health = p->Health();
  std::string error;
  ASSERT_TRUE(p->Shutdown(error)) << error;
  unsetenv("SDL_DISKAUDIOFILE");
  std::printf(
      "%d rows: %llu late writes, %llu busy tick waits, ticks seen within %.1f of %.1f ms, %llu "
      "of %llu buffers slow, slowest %.2f ms\n",
      rows, static_cast<unsigned long long>(health.late_writes),
      static_cast<unsigned long long>(health.busy_ticks), health.slowest_tick_notice_ms,
      health.tick_room_ms, static_cast<unsigned long long>(health.slow_callbacks),
      static_cast<unsigned long long>(health.callbacks), health.max_callback_ms);
  EXPECT_EQ(health.late_writes, 0u) << "every write was played at its time";
  EXPECT_EQ(health.busy_ticks, c.idle_first ? 1u : 0u) << "no tick went by unseen";

  const std::vector<uint64_t> on = KeyOns(options_.record_path);
  ASSERT_EQ(on.size(), static_cast<std::size_t>(rows));
  const double tick = 3.0 * divisor * 44100 / ym3812::kDefaultClock;  // in VGM samples
  for (int r = 2; r < rows; ++r) {
    ASSERT_NEAR(static_cast<double>(on[r] - on[r - 1]), 6 * tick, 1.0) << "row " << r;
  }
  // The first row: written at once, then the first wait returns at once when a tick came
  // since the last wait (always, after idle) and waits for the next tick otherwise.
  const double first = static_cast<double>(on[1] - on[0]);
  const double shortest = c.idle_first ? 4 * tick : 5 * tick - 0.5 * tick;
  EXPECT_GT(first, shortest - 1);
  EXPECT_LE(first, (c.idle_first ? 5 : 6) * tick + 1);

  // The same rows in the sound, at the 48 kHz the device was opened with.
  const std::vector<std::size_t> heard = Onsets(Pcm16(testing::ReadFile(raw), 0));
  const auto gaps = [&heard] {
    std::string text = "onsets at";
    for (std::size_t i = 0; i < std::min<std::size_t>(heard.size(), 40); ++i) {
      text += ' ';
      text += std::to_string(heard[i]);
    }
    return text;
  };
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(rows)) << gaps();
  const double device_tick = 3.0 * divisor * 48000 / ym3812::kDefaultClock;
  // Within the rounding of the chip's samples, the device's and (for the first row) the
  // recording's.
  const double first_row = static_cast<double>(on[1] - on[0]) * 48000 / 44100;
  EXPECT_NEAR(static_cast<double>(heard[1] - heard[0]), first_row, 3.5);
  for (int r = 2; r < rows; ++r) {
    ASSERT_NEAR(static_cast<double>(heard[r] - heard[r - 1]), 6 * device_tick, 2.5) << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Plays, PlaybackTimingTest,
                         ::testing::Values(PlayTiming{"Tempo125", 125, false},
                                           PlayTiming{"Tempo125AfterIdle", 125, true},
                                           PlayTiming{"Tempo255AfterIdle", 255, true}),
                         [](const ::testing::TestParamInfo<PlayTiming>& param) {
                           return param.param.name;
                         });

TEST_F(SdlPlatformTest, ClearMessagesForWhatCannotBeUsed) {
  struct Case {
    const char* what;
    std::string font, record;
    const char* message;
  };
  const Case cases[] = {
      {"missing font", dir_ + "/none.psf", "", "none.psf"},
      {"not a font", dir_, "", "font"},
      {"recording with an unknown kind", font_path_, dir_ + "/take.mp3", ".wav or .vgm"},
      {"recording into a missing directory", font_path_, dir_ + "/no/take.wav", "no/take.wav"},
  };
  for (const Case& c : cases) {
    options_.font_path = c.font;
    options_.record_path = c.record;
    std::string error;
    EXPECT_EQ(SdlPlatform::Create(options_, error), nullptr) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// Key-to-sound latency on the dummy audio driver: from the key event to the moment the
// first sample after its key-on is handed to the device, plus the device buffer ahead.
// Printed, not judged: KLAR_AUDIO_FRAMES sets the device buffer to compare.
class LatencyTest : public SdlPlatformTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LatencyTest, MeasuresKeyToSound) {
  const bool ticking = GetParam();  // keys read between timer ticks, as editors with playback do
  options_.audio = true;
  if (const char* frames = std::getenv("KLAR_AUDIO_FRAMES")) {
    options_.audio_buffer_frames = std::atoi(frames);
  }
  auto p = Open();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->HasAudioDevice());
  p->SetTimerDivisor(2982950 / 125);
  std::vector<double> ms;
  for (int take = 0; take < 20; ++take) {
    Type(SDL_SCANCODE_Z, SDLK_z, "z");
    if (ticking) {
      while (!p->KeyPressed()) p->WaitTickFlag();
    }
    ASSERT_EQ(p->ReadKey(), 'z');
    EXPECT_LT(p->LastKeyToSoundMicros(), 0) << "each key starts a new measurement";
    WriteRegister(*p, 0xB0, 0x11);  // key off, then on again: the test note
    WriteRegister(*p, 0xA0, 0x44);
    WriteRegister(*p, 0xB0, 0x31);
    for (int i = 0; i < 100 && p->LastKeyToSoundMicros() < 0; ++i) {
      if (ticking) {
        p->WaitTickFlag();
      } else {
        p->Idle();
      }
    }
    ASSERT_GE(p->LastKeyToSoundMicros(), 0) << "take " << take;
    ms.push_back(p->LastKeyToSoundMicros() / 1000);
    Key(SDL_SCANCODE_Z, SDLK_z, false);
    for (int i = 0; i < 1 + take % 3; ++i) p->WaitTickFlag();  // vary the phase
    if (!ticking) SDL_Delay(25);                               // and let the last tick grow old
  }
  std::sort(ms.begin(), ms.end());
  std::printf("key to sound, %s, %d-frame device buffer: min %.1f, median %.1f, max %.1f ms\n",
              ticking ? "read between ticks" : "read while idle", options_.audio_buffer_frames,
              ms.front(), ms[ms.size() / 2], ms.back());
}

INSTANTIATE_TEST_SUITE_P(Keys, LatencyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Ticking" : "Idle";
                         });

}  // namespace
}  // namespace klar
