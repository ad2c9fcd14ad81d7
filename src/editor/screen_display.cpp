/*
 * Passes the player's display calls on to the drawing functions of the main screen and the pattern
 * view, adding the program_ reference that they need and the player's interface leaves out. It
 * keeps no other state.
 */
#include "editor/screen_display.h"

#include "core/program.h"
#include "editor/main_screen.h"
#include "editor/pattern_view.h"

namespace klar {

void ScreenDisplay::SetNoteMeters(int note, int channel) {
  // Without klar:: the name would find this member, which hides the free function.
  klar::SetNoteMeters(program_, note, channel);
}
void ScreenDisplay::UpdateMeters() {
  klar::UpdateMeters(program_);
}
void ScreenDisplay::DrawChannelMeters() {
  klar::DrawChannelMeters(program_);
}
void ScreenDisplay::DrawPatternView(int row) {
  klar::DrawPatternView(program_, row);
}
void ScreenDisplay::RowDown() {
  klar::RowDown(program_);
}
void ScreenDisplay::ShowOrderPosition() {
  klar::ShowOrderPosition(program_);
}
void ScreenDisplay::ShowPatternNumber() {
  klar::ShowPatternNumber(program_);
}
void ScreenDisplay::ShowTempo() {
  klar::ShowTempo(program_);
}
void ScreenDisplay::ShowPlayTime() {
  klar::ShowPlayTime(program_);
}
void ScreenDisplay::ShowInstrument() {
  klar::ShowInstrument(program_);
}
void ScreenDisplay::ShowVoiceState(int channel) {
  klar::ShowVoiceState(program_, channel);
}
void ScreenDisplay::PlaceCursor() {
  klar::PlaceCursor(program_);
}

}  // namespace klar
