// YM3812 register map and the two numbering spaces of the chip.
//
// Logical numbers: chnum 0..8 (channel), opnum 0..17 (operator slot in processing order).
// Register offsets: choffs 0..8 (low nibble of A0/B0/C0), opoffs 0x00..0x15 with gaps
// (low byte of 20/40/60/80/E0). Only the functions below convert between the two.
#pragma once

#include <array>
#include <cstdint>

namespace ym3812 {

constexpr int kChannels = 9;
constexpr int kOperators = 18;

// Slot s sits at register offset s + 2 * floor(s / 6): 00-05, 08-0D, 10-15.
constexpr int OperatorOffset(int opnum) {
  return opnum + 2 * (opnum / 6);
}

// Inverse of OperatorOffset; -1 for the unused offsets 06, 07, 0E, 0F, 16..1F.
constexpr int OperatorFromOffset(int opoffs) {
  if (opoffs < 0 || opoffs >= 0x16) return -1;
  const int group = opoffs >> 3;
  const int within = opoffs & 7;
  return within < 6 ? group * 6 + within : -1;
}

// Channel of a slot: slots 0-2 and 3-5 belong to channels 0-2, 6-8 and 9-11 to 3-5 ...
constexpr int ChannelOfOperator(int opnum) {
  return 3 * (opnum / 6) + (opnum % 3);
}
constexpr bool IsCarrier(int opnum) {
  return (opnum % 6) >= 3;
}
constexpr int ModulatorOf(int chnum) {
  return 6 * (chnum / 3) + (chnum % 3);
}
constexpr int CarrierOf(int chnum) {
  return ModulatorOf(chnum) + 3;
}

// Register map (address : bits). Each field has one accessor below, in this order.
//
//      7     6     5     4     3     2     1     0
// 01  [ test   | WSE |       test (no music use)       ]
// 02  [               timer 1 preset                   ]   80.46 us per tick
// 03  [               timer 2 preset                   ]   321.8 us per tick
// 04  [ RST | MT1 | MT2 |  (stored)  |  -  | ST2 | ST1 ]   RST=1: other bits ignored
// 08  [ CSM | NTS |               unused               ]
// 20+ [ AM  | VIB | EGT | KSR |          MULT          ]   per operator (opoffs)
// 40+ [    KSL    |                 TL                 ]   TL 0..63, 0.75 dB
// 60+ [          AR           |          DR            ]
// 80+ [          SL           |          RR            ]   SL 15 = 93 dB
// A0+ [              F-number bits 7..0                ]   per channel (choffs)
// B0+ [  -     -  | KEY |      BLOCK      | F-num 9..8 ]
// BD  [ DA  | DV  | RHY | BD  | SD  | TOM | TC  | HH  ]
// C0+ [         unused        |       FB        | CON ]
// E0+ [               unused              |    WS     ]   write gated by WSE
struct Registers {
  std::array<uint8_t, 256> raw{};

  // Global
  uint8_t Test() const { return raw[0x01]; }
  bool WaveformSelectEnable() const { return raw[0x01] & 0x20; }
  uint8_t Timer1Preset() const { return raw[0x02]; }
  uint8_t Timer2Preset() const { return raw[0x03]; }
  bool CsmMode() const { return raw[0x08] & 0x80; }
  bool NoteSelect() const { return raw[0x08] & 0x40; }
  bool TremoloDepth() const { return raw[0xBD] & 0x80; }  // 1 = 4.8 dB, 0 = 1 dB
  bool VibratoDepth() const { return raw[0xBD] & 0x40; }  // 1 = 14 cent, 0 = 7 cent
  bool RhythmMode() const { return raw[0xBD] & 0x20; }
  uint8_t DrumKeys() const { return raw[0xBD] & 0x1F; }  // BD SD TOM TC HH

  // Operator (opoffs = OperatorOffset(opnum))
  bool Tremolo(int opoffs) const { return raw[0x20 + opoffs] & 0x80; }
  bool Vibrato(int opoffs) const { return raw[0x20 + opoffs] & 0x40; }
  bool Sustained(int opoffs) const { return raw[0x20 + opoffs] & 0x20; }
  bool KeyScaleRate(int opoffs) const { return raw[0x20 + opoffs] & 0x10; }
  int Multiple(int opoffs) const { return raw[0x20 + opoffs] & 0x0F; }
  int KeyScaleLevel(int opoffs) const { return raw[0x40 + opoffs] >> 6; }
  int TotalLevel(int opoffs) const { return raw[0x40 + opoffs] & 0x3F; }
  int AttackRate(int opoffs) const { return raw[0x60 + opoffs] >> 4; }
  int DecayRate(int opoffs) const { return raw[0x60 + opoffs] & 0x0F; }
  int SustainLevel(int opoffs) const { return raw[0x80 + opoffs] >> 4; }
  int ReleaseRate(int opoffs) const { return raw[0x80 + opoffs] & 0x0F; }
  int Waveform(int opoffs) const { return raw[0xE0 + opoffs] & 0x03; }

  // Channel (choffs = chnum)
  int FNumber(int choffs) const { return raw[0xA0 + choffs] | ((raw[0xB0 + choffs] & 3) << 8); }
  bool KeyOn(int choffs) const { return raw[0xB0 + choffs] & 0x20; }
  int Block(int choffs) const { return (raw[0xB0 + choffs] >> 2) & 7; }
  int Feedback(int choffs) const { return (raw[0xC0 + choffs] >> 1) & 7; }
  bool Additive(int choffs) const { return raw[0xC0 + choffs] & 1; }
};

// What a data write to an address does; one place decides it for the whole chip.
enum class RegisterKind : uint8_t {
  kNone,      // no function: 00, 05-07, 09-1F, unused operator offsets, A9-AF ...
  kTest,      // 01
  kTimer,     // 02, 03, 04
  kMode,      // 08
  kRhythm,    // BD
  kOperator,  // 20-35, 40-55, 60-75, 80-95, E0-F5 at a used offset
  kChannel,   // A0-A8, B0-B8, C0-C8
};

constexpr RegisterKind KindOf(uint8_t reg) {
  switch (reg) {
    case 0x01:
      return RegisterKind::kTest;
    case 0x02:
    case 0x03:
    case 0x04:
      return RegisterKind::kTimer;
    case 0x08:
      return RegisterKind::kMode;
    case 0xBD:
      return RegisterKind::kRhythm;
    default:
      break;
  }
  const int group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    return OperatorFromOffset(reg & 0x1F) >= 0 ? RegisterKind::kOperator : RegisterKind::kNone;
  }
  if (reg >= 0xA0 && reg <= 0xC8 && (reg & 0x0F) <= 8 && reg != 0xBD) {
    // The die model aliases some of A9-AF onto channels 0-2; software never relies on it
    // (uncertain), so those addresses do nothing here.
    return RegisterKind::kChannel;
  }
  return RegisterKind::kNone;
}

}  // namespace ym3812
