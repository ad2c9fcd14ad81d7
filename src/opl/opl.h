// Register access to the OPL2 chip: the port protocol with the card's settling delays,
// the shadow copy of every register, chip detection and reset.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace klar {

constexpr int kShadowRegisterCount = 246;  // registers 0x00..0xF5
constexpr int kVoiceCount = 9;

// What the voice operations keep per channel besides the chip's registers.
struct VoiceState {
  // Instrument last programmed into the channel or named for it by the player; 0 after
  // the channel was silenced; anything outside 1..31 names no instrument of the table.
  uint8_t LoadedInstrument = 0;
  uint8_t ModulatorLevel = 63;  // attenuation before MasterVolume scaling, 0..63
  uint8_t CarrierLevel = 63;
  uint16_t Frequency = 0;        // FrequencyWord last set (vibrato bends around it)
  int16_t SlideOffset = 0;       // F-number units accumulated by the slides
  uint8_t ArpeggioPosition = 0;  // next instrument-arpeggio step; 0 = none running
  uint8_t ArpeggioSpeed = 0;
  int8_t ArpeggioCountdown = 0;
};

// The sound driver's state: the chip it talks to, the shadow registers, the master
// volume and the per-channel voice fields. Owned by the program object.
struct OplDriver {
  explicit OplDriver(Platform& platform) : Bus(&platform) {}

  Platform* Bus;  // not owned
  std::array<uint8_t, kShadowRegisterCount> ShadowRegisters{};
  uint8_t MasterVolume = 64;  // 64 passes every level unchanged
  std::array<VoiceState, kVoiceCount> Voices{};
};

// 6 reads of the status port: the wait after a register number.
void AddressDelay(OplDriver& opl);
// 35 reads of the data port: the wait after a value (also a short busy wait).
void DataDelay(OplDriver& opl);

// Writes register and value with both delays; the shadow is not touched.
void WriteRegisterRaw(OplDriver& opl, uint8_t reg, uint8_t value);
// Stores the value in the shadow and writes it, always.
void WriteRegister(OplDriver& opl, uint8_t reg, uint8_t value);
// Writes only when the shadow holds a different value.
void UpdateRegister(OplDriver& opl, uint8_t reg, uint8_t value);

// True when timer 1 of an OPL2 answers; leaves the shadow alone.
bool DetectChip(OplDriver& opl);
// Zeroes every register 0x01..0xF5, then wave-form select, note-select and deep
// tremolo/vibrato on. The shadow follows.
void ResetChip(OplDriver& opl);

}  // namespace klar
