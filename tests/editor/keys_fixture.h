// A program at the main screen as start-up leaves it, over a scripted platform with
// no chip behind the ports. Keys are scripted one per tick, then the real main loop
// runs until the script has no key left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/shell.h"
#include "platform/cp437.h"
#include "editor/main_screen.h"
#include "editor/pattern_view.h"
#include "opl/opl.h"
#include "platform/scripted_platform.h"
#include "player/player.h"

namespace klar {

// Keeps a copy of the screen as it stands when the program waits for a chosen tick.
class SnapshotPlatform : public ScriptedPlatform {
 public:
  void SnapshotWhenWaitingAt(uint64_t tick) { snapshot_tick_ = tick; }
  const TextScreen& Snapshot() const { return snapshot_; }
  void WaitTickFlag() override {
    if (Ticks() == snapshot_tick_) snapshot_ = Screen();
    ScriptedPlatform::WaitTickFlag();
  }

 private:
  uint64_t snapshot_tick_ = ~uint64_t{0};
  TextScreen snapshot_;
};

class KeysTest : public ::testing::Test {
 protected:
  KeysTest() {
    Player player = p.player();
    ResetChip(p.opl);
    ResetChannels(player);
    ResetInstruments(p.song);
    NewSong(p.song, p.memory);
    SetTickRate(player, p.song.Bpm);
    SetTrackerScreenMode(p);
    DrawMainScreen(p);
    DrawPatternView(p, 0);
    PlaceCursor(p);
    p.screen().border = 1;
    platform.ClearWrites();
  }

  // --- the script: each key on a tick of its own, so LastScanCode is that key's.
  void Type(const std::string& text) {
    for (char c : text) platform.Type(std::string(1, c), next_tick_++);
  }
  void Press(uint8_t extended_code) { platform.PressExtended(extended_code, next_tick_++); }
  // Leaves `ticks` ticks without a key.
  void Pause(uint64_t ticks) { next_tick_ += ticks; }
  uint64_t NextTick() const { return next_tick_; }

  // The main loop until the script ends.
  void Run() { EXPECT_THROW(MainLoop(p), ScriptEnded); }

  // --- what came out
  std::string Text(int column, int line, int count) {
    return FromCp437(p.screen().RowText(line - 1).substr(column - 1, count));
  }
  uint8_t Attr(int column, int line) { return p.screen().AttrAt(column - 1, line - 1); }
  PatternCell& Cell(int row, int channel) { return p.song.EditBuffer.At(row, channel); }

  // Data writes to register `reg`: all of them, or only the key-ons of notes (silencing
  // a channel pulses key-on at block 0 and F-number 0, which is no note).
  std::vector<RecordedWrite> WritesTo(uint8_t reg, bool key_on_only = false) const {
    std::vector<RecordedWrite> out;
    for (const RecordedWrite& w : platform.Writes()) {
      if (w.reg == reg && (!key_on_only || ((w.value & 0x20) && w.value != 0x20))) out.push_back(w);
    }
    return out;
  }
  std::vector<RecordedWrite> KeyOns(int channel) const {
    return WritesTo(static_cast<uint8_t>(0xB0 + channel), true);
  }

  // An audible instrument: both operators loud.
  void MakeLoud(int instrument) {
    Instrument& ins = p.song.InstrumentAt(instrument);
    ins[instrument_byte::kModulatorLevel] = 0;
    ins[instrument_byte::kCarrierLevel] = 0;
  }

  SnapshotPlatform platform;
  Program p{platform};

 private:
  uint64_t next_tick_ = 1;
};

}  // namespace klar
