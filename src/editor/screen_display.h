// What the player shows while it plays, drawn on the real screen.
#pragma once

#include "player/player_display.h"

namespace klar {

struct Program;

class ScreenDisplay final : public PlayerDisplay {
 public:
  explicit ScreenDisplay(Program& program) : program_(program) {}
  void SetNoteMeters(int note, int channel) override;
  void UpdateMeters() override;
  void DrawChannelMeters() override;
  void DrawPatternView(int row) override;
  void RowDown() override;
  void ShowOrderPosition() override;
  void ShowPatternNumber() override;
  void ShowTempo() override;
  void ShowPlayTime() override;
  void ShowInstrument() override;
  void ShowVoiceState(int channel) override;
  void PlaceCursor() override;

 private:
  Program& program_;
};

}  // namespace klar
