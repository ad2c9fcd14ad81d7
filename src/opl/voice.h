// The chip's nine melodic voices in musical terms: instruments, notes, levels and
// frequency moves with octave carry. Everything goes through the shadow registers.
#pragma once

#include <array>
#include <cstdint>

#include "core/song.h"
#include "opl/opl.h"

namespace klar {

// Register offset of each channel's modulator; its carrier sits 3 above.
inline constexpr std::array<uint8_t, kVoiceCount> kOperatorSlots = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                    0x0A, 0x10, 0x11, 0x12};

// A channel frequency in the layout of 0xA0/0xB0: bits 0-9 F-number, 10-12 block, 13 key-on.
using FrequencyWord = uint16_t;
constexpr FrequencyWord kKeyOnBit = 0x2000;
// The F-number range of one octave in the note table; also the carry thresholds.
constexpr int kLowestFNumber = 343;
constexpr int kHighestFNumber = 647;

// Entry 0 is 0; entry n (1..96) is key-on, block (n-1)/12 and the semitone's F-number.
extern const std::array<FrequencyWord, 97> kNoteTable;

uint8_t ScaleLevel(const OplDriver& opl, uint8_t attenuation);
void SetChannelLevels(OplDriver& opl, int ch, uint8_t modulator, uint8_t carrier);

// The editors' variant: sets the loaded-instrument mark to `number` (which may lie
// outside 1..31) and programs every register of the instrument.
void ProgramInstrument(OplDriver& opl, const Instrument& instrument, int ch, int number);
// The player's variant: starts the instrument's arpeggio (when it has one), then the
// same registers. The loaded-instrument mark is left alone.
void ProgramInstrumentForNote(OplDriver& opl, int ch, const Instrument& instrument);

void SetWaveForms(OplDriver& opl, int ch, int modulator_code, int carrier_code);
void KeyOff(OplDriver& opl, int ch);
void StartNote(OplDriver& opl, int ch, int note);
void PreviewNote(OplDriver& opl, int note, int ch);
void SetFrequency(OplDriver& opl, int ch, FrequencyWord w);
void ApplyPitchOffset(OplDriver& opl, int ch, FrequencyWord base, int16_t offset);
void BendUp(OplDriver& opl, int ch, uint16_t amount);
void BendDown(OplDriver& opl, int ch, uint16_t amount);

// Moves the F-number by `amount`, carrying into the block; a move that would need a block
// outside 0..7 returns `w` unchanged.
FrequencyWord FrequencyUp(FrequencyWord w, uint16_t amount);
FrequencyWord FrequencyDown(FrequencyWord w, uint16_t amount);

// The channel's frequency as the chip holds it (shadow of 0xA0 and 0xB0).
FrequencyWord ChipFrequency(const OplDriver& opl, int ch);

void SilenceChannel(OplDriver& opl, int ch);
void SilenceAllChannels(OplDriver& opl);

}  // namespace klar
