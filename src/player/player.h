// The sequencer: tick timing from the tempo, per-channel playback state, one player
// tick over rows, patterns and the order list, and the play loops.
#pragma once

#include <array>
#include <cstdint>

#include "core/song.h"
#include "opl/opl.h"
#include "platform/platform.h"
#include "player/player_display.h"

namespace klar {

// Playback fields of one channel; the voice fields (levels, frequency, slide offset,
// instrument arpeggio, loaded instrument) live in OplDriver::Voices.
struct ChannelState {
  uint8_t VoiceOn = 1;      // 0 = muted: the player skips the channel completely
  uint8_t RowNote = 0;      // note of the last cell with a note; arpeggio base, portamento target
  uint8_t CurrentNote = 0;  // note playing now; base of the arpeggio command and the slides
  uint16_t Command = 0;     // low byte command 0..15, high byte parameter; 0 = none
  uint16_t PortamentoSpeed = 0;
  uint16_t PortamentoTarget = 0;  // FrequencyWord
  uint8_t VibratoPosition = 0;
  uint8_t VibratoSpeed = 0;
  uint8_t VibratoDepth = 0;
  int8_t VolumeSlideRemainder = 0;
};

struct PlayerState {
  std::array<ChannelState, kVoiceCount> Channels{};
  uint16_t Tick = 0;          // tick within the row, 0..Speed-1
  uint16_t PlayRow = 0;       // row of the EditBuffer being read
  uint16_t PlayPosition = 0;  // the player's own order position
  uint8_t BreakPending = 0;
  uint16_t BreakRow = 0;
  uint8_t JumpPending = 0;
  uint16_t JumpTarget = 0;
  uint8_t BackgroundPlayback = 0;
  uint8_t PlayTimeTicks = 0;
  uint8_t PlaySeconds = 255;
  uint8_t PlayMinutes = 0;
  // Set by PlayerTick whenever it loads the next pattern into the EditBuffer.
  bool PatternLoaded = false;
};

// Everything the player works on, by reference. Cheap to build; the program object
// owns the pieces.
struct Player {
  Song& song;
  OplDriver& opl;
  PlayerState& state;
  Platform& platform;
  PlayerDisplay& display;
};

// Interval-timer divisor for a tempo: 2982950 / tempo (tempo x 0.4 ticks per second).
uint32_t TickDivisor(uint16_t tempo);
// Programs the tick rate; tempos outside 50..255 (only a damaged file holds them) play
// at the nearest end.
void SetTickRate(Player& p, uint16_t tempo);
// The standard rate (divisor 65536).
void RestoreTickRate(Player& p);

// Waits for the next tick; with Ctrl and Alt held it only pauses briefly (fast forward)
// and the play time stands still.
void WaitTick(Player& p);
// The editors' key wait: ticks pass (and run the background song when it is on) until
// a key is waiting; returns it.
uint8_t ReadKeyTicking(Player& p);
// About an eighth of a second at any tempo: Bpm / 20 ticks.
void TempoDelay(Player& p);

void ResetChannels(Player& p);
void PlayerTick(Player& p);
void UpdatePlayTime(Player& p);
void ToggleVoice(Player& p, int ch);
void ToggleBackgroundPlayback(Player& p);

// Plays pattern `pattern` from BreakRow with the display following; returns true when
// a key stopped it (the EditBuffer then holds that pattern again).
bool PlayPattern(Player& p, int pattern);
// Plays the song from OrderPosition until a key stops it.
void PlaySong(Player& p);
// Plays the current pattern again and again until a key stops it: the play-time clock
// restarts, the EditBuffer is written back and the voices silenced first. The caller
// resets the chip and the channels before, and clears the meters after.
void PlayPatternRepeatedly(Player& p);

// Order position playback continues at after `position`, keeping to the song.
uint16_t NextPlayPosition(const Song& song, uint16_t position);
// Order position a jump to `target` lands on.
uint16_t JumpPlayPosition(const Song& song, uint16_t target);
// SongLength and RestartPosition as playback uses them (1..128 and 0..length-1).
int PlayedSongLength(const Song& song);
int PlayedRestartPosition(const Song& song);
// Copies the pattern of order position `position` into the EditBuffer; an order entry
// naming no allocated pattern gives an empty pattern.
void LoadOrderPattern(Song& song, uint16_t position);

}  // namespace klar
