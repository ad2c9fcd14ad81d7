// A fresh player on the scripted platform: one empty pattern, instrument 1 audible.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/song.h"
#include "opl/opl.h"
#include "opl/voice.h"
#include "platform/scripted_platform.h"
#include "player/player.h"

namespace klar::testing_support {

// Counts what the player asked the screen to show.
struct RecordingDisplay : PlayerDisplay {
  std::vector<std::pair<int, int>> note_meters;  // (note, channel)
  int tempo_shown = 0, play_time_shown = 0, rows_down = 0, order_shown = 0, pattern_shown = 0,
      instrument_shown = 0, views_drawn = 0, voice_shown = 0;
  std::vector<int> view_rows;
  void SetNoteMeters(int note, int channel) override { note_meters.emplace_back(note, channel); }
  void DrawPatternView(int row) override {
    ++views_drawn;
    view_rows.push_back(row);
  }
  void RowDown() override { ++rows_down; }
  void ShowOrderPosition() override { ++order_shown; }
  void ShowPatternNumber() override { ++pattern_shown; }
  void ShowTempo() override { ++tempo_shown; }
  void ShowPlayTime() override { ++play_time_shown; }
  void ShowInstrument() override { ++instrument_shown; }
  void ShowVoiceState(int) override { ++voice_shown; }
};

// Carrier and modulator at level 32, instant attack, sustained.
inline constexpr Instrument kTestInstrument = {0x00, 0x21, 0x21, 0xF0, 0xF0, 0x00, 0x00, 0x00,
                                               0x00, 0x20, 0x20, 0x00, 0x00, 0x00, 0x00};

inline constexpr int Word(int block, int fnumber) {
  return block << 10 | fnumber;
}

struct PlayerFixture : ::testing::Test {
  ScriptedPlatform platform;
  Song song;
  OplDriver opl{platform};
  PlayerState state;
  RecordingDisplay display;
  Player p{song, opl, state, platform, display};

  PlayerFixture() {
    NewSong(song, MemoryBudget{});
    song.InstrumentAt(1) = kTestInstrument;
    ResetChip(opl);
    ResetChannels(p);
    platform.ClearWrites();
  }

  // Writes a cell into the EditBuffer (what the player reads).
  void Cell(int row, int ch, int note, int instrument = 0, int command = 0, int parameter = 0) {
    song.EditBuffer.At(row, ch) = {
        static_cast<uint8_t>(note), static_cast<uint8_t>(instrument), static_cast<uint8_t>(command),
        static_cast<uint8_t>(parameter >> 4), static_cast<uint8_t>(parameter & 15)};
  }
  // Appends patterns until there are `count`, each with `fill` run on it.
  void AddPatterns(int count) {
    while (song.PatternCount < count) ASSERT_TRUE(AllocatePattern(song, MemoryBudget{}));
  }
  Pattern& Slot(int n) { return *song.PatternTable[n]; }

  // Runs n player ticks, a timer tick after each, and samples `probe` after each one.
  std::vector<int> Run(int n, const std::function<int()>& probe) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      PlayerTick(p);
      out.push_back(probe());
      platform.WaitTickFlag();
    }
    return out;
  }
  void Run(int n) {
    Run(n, [] { return 0; });
  }

  int Pitch(int ch = 0) const { return ChipFrequency(opl, ch) & 0x1FFF; }
  int KeyOn(int ch = 0) const { return (opl.ShadowRegisters[0xB0 + ch] >> 5) & 1; }
  int CarrierLevel(int ch = 0) const { return opl.ShadowRegisters[0x43 + kOperatorSlots[ch]] & 63; }
  int ModulatorLevel(int ch = 0) const {
    return opl.ShadowRegisters[0x40 + kOperatorSlots[ch]] & 63;
  }
};

}  // namespace klar::testing_support
