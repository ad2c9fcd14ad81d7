/*
 * Carries out the effect command held in a channel's Command word and advances the instrument
 * arpeggio, both one tick at a time. Slides, vibrato and portamento keep their Command and so act
 * on each tick of the row, while one-time commands such as a speed change or a break clear it once
 * they have acted. What must outlast a tick lives in ChannelState or in the driver's VoiceState.
 * Breaks and jumps are only noted in PlayerState, and PlayerTick acts on them when the row ends.
 */
#include "player/effects.h"

#include <algorithm>

#include "opl/voice.h"

namespace klar {

namespace {

constexpr uint8_t kArpeggioJump = 254;
constexpr uint8_t kArpeggioEnd = 255;
constexpr uint8_t kArpeggioFixedNote = 100;  // note entries above are fixed notes + 99
constexpr uint16_t kMinCommandBpm = 50;

uint8_t CommandOf(const ChannelState& c) {
  return static_cast<uint8_t>(c.Command & 0xFF);
}
uint8_t ParameterOf(const ChannelState& c) {
  return static_cast<uint8_t>(c.Command >> 8);
}

void SetParameter(ChannelState& c, uint8_t parameter) {
  c.Command = static_cast<uint16_t>((c.Command & 0xFF) | (parameter << 8));
}

// Pitches without the key-on bit: a released channel still glides to its target.
constexpr FrequencyWord kPitchMask = static_cast<FrequencyWord>(~kKeyOnBit);

// Runs on tick 0, after ReadCell has stored the row's note without starting it, so the old pitch
// still sounds and the glide begins there. A zero parameter keeps the earlier speed.
void PortamentoSetUp(Player& p, int ch) {
  ChannelState& c = p.state.Channels[ch];
  const uint8_t speed = ParameterOf(c);
  if (speed != 0) c.PortamentoSpeed = speed;
  if (c.RowNote != 0) c.PortamentoTarget = kNoteTable[c.RowNote];
}

void PortamentoMove(Player& p, int ch) {
  const ChannelState& c = p.state.Channels[ch];
  const FrequencyWord chip = ChipFrequency(p.opl, ch);
  // The key-on bit is set aside for the comparison and put back as it was found, so gliding
  // neither restarts nor releases the note.
  const FrequencyWord key_on = chip & kKeyOnBit;
  const FrequencyWord cur = chip & kPitchMask;
  const FrequencyWord target = c.PortamentoTarget & kPitchMask;
  if (cur == target) return;
  FrequencyWord next;
  // High part: the upper block bits; low part: the lowest block bit and the F-number.
  if (cur < target) {
    next = FrequencyUp(cur, c.PortamentoSpeed);
    if (!((next & 0x3800) < (target & 0x3800) || (next & 0x07FF) < (target & 0x07FF))) {
      next = target;
    }
  } else {
    next = FrequencyDown(cur, c.PortamentoSpeed);
    if (!((next & 0x3800) > (target & 0x3800) || (next & 0x07FF) > (target & 0x07FF))) {
      next = target;
    }
  }
  SetFrequency(p.opl, ch, next | key_on);
}

void VibratoMove(Player& p, int ch) {
  ChannelState& c = p.state.Channels[ch];
  // The low five bits index the half sine and bit 5 picks the direction, so a full swing takes 64
  // positions: speed 4 repeats every 16 ticks. The byte wraps at 256, exactly four swings, without
  // a jump.
  c.VibratoPosition = static_cast<uint8_t>(c.VibratoPosition + c.VibratoSpeed);
  const uint16_t amount =
      static_cast<uint16_t>((c.VibratoDepth * kVibratoTable[c.VibratoPosition % 32]) / 128);
  if (c.VibratoPosition & 0x20) {
    BendUp(p.opl, ch, amount);
  } else {
    BendDown(p.opl, ch, amount);
  }
}

void VolumeSlide(Player& p, int ch) {
  ChannelState& c = p.state.Channels[ch];
  // The conversion must happen once per row. A step of -2 is stored as 0xFE, which a second pass
  // would read as an upper nibble of 15.
  if (p.state.Tick == 0) {
    const uint8_t param = ParameterOf(c);
    const int8_t s =
        param >= 0x10 ? static_cast<int8_t>(-(param / 16)) : static_cast<int8_t>(param);
    // The later ticks of the row read the signed step from the parameter byte.
    SetParameter(c, static_cast<uint8_t>(s));
    c.VolumeSlideRemainder = 0;
  }
  const int8_t s = static_cast<int8_t>(ParameterOf(c));
  // The step counts quarter levels and the remainder carries what is left over. Parameter 0x20
  // gives -2: the first tick moves the level by -1 and keeps 2, the next moves it by 0 and keeps
  // 0. Higher levels are quieter, so a negative step is louder.
  const int8_t a = static_cast<int8_t>(c.VolumeSlideRemainder + s);
  const int step = a >> 2;  // towards minus infinity
  c.VolumeSlideRemainder = static_cast<int8_t>(a - 4 * step);
  const VoiceState& v = p.opl.Voices[ch];
  const int m = std::clamp(v.ModulatorLevel + step, 0, 63);
  const int k = std::clamp(v.CarrierLevel + step, 0, 63);
  SetChannelLevels(p.opl, ch, static_cast<uint8_t>(m), static_cast<uint8_t>(k));
}

void SlideBy(Player& p, int ch, int delta) {
  const ChannelState& c = p.state.Channels[ch];
  VoiceState& v = p.opl.Voices[ch];
  // The offset adds up in the voice and is applied to the note's table pitch.
  // InstrumentArpeggioStep uses the same offset, so a slide carries on across arpeggio steps.
  v.SlideOffset = static_cast<int16_t>(v.SlideOffset + delta);
  ApplyPitchOffset(p.opl, ch, kNoteTable[c.CurrentNote], v.SlideOffset);
}

void SpeedOrTempo(Player& p, int ch) {
  ChannelState& c = p.state.Channels[ch];
  uint8_t xx = ParameterOf(c);
  if (xx == 0) xx = 1;
  // Values 1 to 31 set the ticks per row and larger ones the tempo, where 32 to 49 are raised to
  // 50.
  if (xx <= 0x1F) {
    p.song.Speed = xx;
  } else {
    p.song.Bpm = std::max<uint16_t>(xx, kMinCommandBpm);
    p.platform.SetTimerDivisor(TempoCommandDivisor(p.song.Bpm));
  }
  c.Command = 0;
  p.song.CallsPerSecond = static_cast<uint16_t>(p.song.Bpm * 2 / 5);
  p.display.ShowTempo();
}

}  // namespace

// At 125 this gives 23304, where TickDivisor gives 23863.
uint32_t TempoCommandDivisor(uint16_t bpm) {
  return 2982950u / (bpm + 3u);
}

void InstrumentArpeggioStep(Player& p, int ch) {
  VoiceState& v = p.opl.Voices[ch];
  // Position 0 means no arpeggio is running.
  if (v.ArpeggioPosition == 0) return;
  v.ArpeggioCountdown = static_cast<int8_t>(v.ArpeggioCountdown - 1);
  if (v.ArpeggioCountdown > 0) return;
  const ArpeggioTable& list = p.song.Arpeggios;
  uint8_t command = list.commands[v.ArpeggioPosition];
  if (command == kArpeggioEnd) {
    v.ArpeggioPosition = 0;
    return;
  }
  if (command == kArpeggioJump) {
    // The entry jumped to is played as a plain step, whatever it holds.
    v.ArpeggioPosition = list.notes[v.ArpeggioPosition];
    command = list.commands[v.ArpeggioPosition];
  }
  if (command >= 1 && command <= 44) SetWaveForms(p.opl, ch, command / 10, command % 10);
  int note = list.notes[v.ArpeggioPosition];
  // Entries up to 100 are added to RowNote, not to CurrentNote, which is overwritten at each step
  // and would make the offsets pile up. An entry of 112 is the fixed note 13.
  note = note <= kArpeggioFixedNote ? note + p.state.Channels[ch].RowNote : note - 99;
  note = std::min(note, kMaxNote);
  p.state.Channels[ch].CurrentNote = static_cast<uint8_t>(note);
  ApplyPitchOffset(p.opl, ch, kNoteTable[note], v.SlideOffset);
  v.ArpeggioCountdown = static_cast<int8_t>(v.ArpeggioSpeed);
  v.ArpeggioPosition = static_cast<uint8_t>(v.ArpeggioPosition + 1);
}

void RunEffect(Player& p, int ch) {
  ChannelState& c = p.state.Channels[ch];
  const uint8_t param = ParameterOf(c);
  const uint8_t x = param >> 4;
  const uint8_t y = param & 0x0F;
  PlayerState& s = p.state;
  switch (CommandOf(c)) {
    case 0x0: {
      if (param == 0) break;
      // The cycle follows the tick within the row, so it starts afresh on each row. Parameter 0x47
      // plays the note, then 4 above, then 7 above.
      const int step = s.Tick % 3;
      const int add = step == 0 ? 0 : (step == 1 ? x : y);
      const int note = std::min(c.CurrentNote + add, kMaxNote);
      SetFrequency(p.opl, ch, kNoteTable[note]);
      break;
    }
    case 0x1:
      SlideBy(p, ch, param);
      break;
    case 0x2:
      SlideBy(p, ch, -param);
      break;
    case 0x3:
      if (s.Tick == 0) PortamentoSetUp(p, ch);
      PortamentoMove(p, ch);
      break;
    case 0x4:
      if (s.Tick == 0 && param != 0) {
        c.VibratoSpeed = x;
        c.VibratoDepth = y;
      }
      VibratoMove(p, ch);
      break;
    case 0x5:
      // The parameter belongs to the volume slide here; the glide goes on with the speed and
      // target stored earlier.
      VolumeSlide(p, ch);
      PortamentoMove(p, ch);
      break;
    case 0x6:
      VolumeSlide(p, ch);
      VibratoMove(p, ch);
      break;
    case 0x8:
      KeyOff(p.opl, ch);
      c.Command = 0;
      break;
    case 0xA:
      VolumeSlide(p, ch);
      break;
    case 0xB:
      s.JumpPending = 1;
      s.JumpTarget = param;
      s.BreakRow = 0;
      // BreakPending is what ends the pattern after this row, and JumpPending only chooses where
      // to go. A command D in a later channel of the same row still sets the starting row of the
      // jump.
      s.BreakPending = 1;
      c.Command = 0;
      break;
    case 0xC: {
      // The parameter is a volume and the chip level an attenuation, so 40 becomes level 23 and 63
      // or more becomes 0, the loudest.
      const uint8_t level = static_cast<uint8_t>(63 - std::min<int>(param, 63));
      SetChannelLevels(p.opl, ch, level, level);
      break;
    }
    case 0xD:
      s.BreakPending = 1;
      s.BreakRow = param;  // read as written: D10 is row 16
      c.Command = 0;
      break;
    case 0xF:
      SpeedOrTempo(p, ch);
      break;
    default:
      break;  // 7, 9, E and anything a damaged file holds
  }
}

}  // namespace klar
