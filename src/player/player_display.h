// What the player shows while it plays: the meters, the pattern view and the status
// fields. The program shell implements it; headless renders use the do-nothing default.
#pragma once

namespace klar {

class PlayerDisplay {
 public:
  virtual ~PlayerDisplay() = default;
  virtual void SetNoteMeters(int /*note*/, int /*channel*/) {}
  virtual void UpdateMeters() {}
  virtual void DrawChannelMeters() {}
  virtual void DrawPatternView(int /*row*/) {}
  virtual void RowDown() {}
  virtual void ShowOrderPosition() {}
  virtual void ShowPatternNumber() {}
  virtual void ShowTempo() {}  // the player has already set CallsPerSecond from Bpm
  virtual void ShowPlayTime() {}
  virtual void ShowInstrument() {}
  virtual void ShowVoiceState(int /*channel*/) {}
  virtual void PlaceCursor() {}
};

}  // namespace klar
