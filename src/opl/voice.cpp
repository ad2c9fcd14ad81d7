/*
 * Turns instruments, notes, levels and pitch moves into register writes for one channel at a time.
 * Current register contents are read back from the shadow, which is how key-on and key-scaling
 * bits survive partial changes. The voice state adds what registers cannot give back: levels
 * before volume scaling and the centre frequency for bends. Notes come from a table of frequency
 * words, and pitch moves shift those words across octaves before they are written.
 */
#include "opl/voice.h"

namespace klar {

namespace {

constexpr std::array<uint16_t, 12> kSemitoneFNumbers = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA,
                                                        0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287};

// Note 1 gives 0x2000 + 0x157 = 0x2157; note 13 has the same F-number one block higher, 0x2557.
// Entry 0 stays 0, a word without key-on.
constexpr std::array<FrequencyWord, 97> BuildNoteTable() {
  std::array<FrequencyWord, 97> table{};
  for (int n = 1; n <= kMaxNote; ++n) {
    const int block = (n - 1) / 12;
    table[n] =
        static_cast<FrequencyWord>(kKeyOnBit + block * 0x400 + kSemitoneFNumbers[(n - 1) % 12]);
  }
  return table;
}

constexpr uint16_t kBlockAndKeyOn = 0x3C00;
constexpr uint16_t kBlockStep = 0x0400;
constexpr uint16_t kBlockMask = 0x1C00;

uint8_t Low(FrequencyWord w) {
  return static_cast<uint8_t>(w & 0xFF);
}
uint8_t High(FrequencyWord w) {
  return static_cast<uint8_t>(w >> 8);
}
uint8_t Reg(int base, int offset) {
  return static_cast<uint8_t>(base + offset);
}

// Programs every register of the record except key-on; the arpeggio bytes are not
// registers.
void ProgramRegisters(OplDriver& opl, int ch, const Instrument& ins) {
  namespace b = instrument_byte;
  const int o = kOperatorSlots[ch];
  UpdateRegister(opl, Reg(0xC0, ch), ins[b::kFeedbackConnection]);
  UpdateRegister(opl, Reg(0x20, o), ins[b::kModulatorCharacter]);
  UpdateRegister(opl, Reg(0x23, o), ins[b::kCarrierCharacter]);
  UpdateRegister(opl, Reg(0x60, o), ins[b::kModulatorAttackDecay]);
  UpdateRegister(opl, Reg(0x63, o), ins[b::kCarrierAttackDecay]);
  UpdateRegister(opl, Reg(0x80, o), ins[b::kModulatorSustainRelease]);
  UpdateRegister(opl, Reg(0x83, o), ins[b::kCarrierSustainRelease]);
  UpdateRegister(opl, Reg(0xE0, o), ins[b::kModulatorWaveForm]);
  UpdateRegister(opl, Reg(0xE3, o), ins[b::kCarrierWaveForm]);
  VoiceState& v = opl.Voices[ch];
  const uint8_t mod = ins[b::kModulatorLevel];
  const uint8_t car = ins[b::kCarrierLevel];
  // The unscaled level is kept so that it can be scaled again later; the top two bits are key
  // scaling and reach the register unscaled.
  v.ModulatorLevel = mod & 63;
  UpdateRegister(opl, Reg(0x40, o), ScaleLevel(opl, mod & 63) | (mod & 0xC0));
  v.CarrierLevel = car & 63;
  UpdateRegister(opl, Reg(0x43, o), ScaleLevel(opl, car & 63) | (car & 0xC0));
}

// Writes a new frequency but keeps the key-on state the chip has.
void WriteKeepingKeyOn(OplDriver& opl, int ch, FrequencyWord w) {
  UpdateRegister(opl, Reg(0xA0, ch), Low(w));
  // Key-on comes from the shadow, not from w, so a word from the note table cannot restart a
  // released voice.
  const uint8_t key = opl.ShadowRegisters[0xB0 + ch] & 0x20;
  UpdateRegister(opl, Reg(0xB0, ch), key | (High(w) & 0x1F));
}

}  // namespace

const std::array<FrequencyWord, 97> kNoteTable = BuildNoteTable();

// Scales loudness (63 - attenuation), not attenuation. With volume 32, attenuation 20 becomes 63 -
// 43 * 32 / 64 = 42; volume 0 gives 63, the quietest. Volume must not exceed 64, or the result can
// leave 0..63.
uint8_t ScaleLevel(const OplDriver& opl, uint8_t attenuation) {
  return static_cast<uint8_t>(63 - (((63 - attenuation) * opl.MasterVolume) / 64));
}

// Changes only the six level bits; the key-scaling bits already in each register are taken from
// the shadow.
void SetChannelLevels(OplDriver& opl, int ch, uint8_t modulator, uint8_t carrier) {
  const int o = kOperatorSlots[ch];
  VoiceState& v = opl.Voices[ch];
  v.ModulatorLevel = modulator & 63;
  UpdateRegister(opl, Reg(0x40, o),
                 ScaleLevel(opl, v.ModulatorLevel) | (opl.ShadowRegisters[0x40 + o] & 0xC0));
  v.CarrierLevel = carrier & 63;
  UpdateRegister(opl, Reg(0x43, o),
                 ScaleLevel(opl, v.CarrierLevel) | (opl.ShadowRegisters[0x43 + o] & 0xC0));
}

void ProgramInstrument(OplDriver& opl, const Instrument& instrument, int ch, int number) {
  opl.Voices[ch].LoadedInstrument = static_cast<uint8_t>(number);
  ProgramRegisters(opl, ch, instrument);
}

void ProgramInstrumentForNote(OplDriver& opl, int ch, const Instrument& instrument) {
  VoiceState& v = opl.Voices[ch];
  const uint8_t start = instrument[instrument_byte::kArpeggioStart];
  // With a start of 0 the arpeggio fields stay as they are, so one already running is not stopped
  // here.
  if (start != 0) {
    const uint8_t speed = instrument[instrument_byte::kArpeggioSpeed];
    v.ArpeggioPosition = start;
    v.ArpeggioCountdown = 0;
    v.ArpeggioSpeed = speed == 0 ? 1 : speed;
  }
  ProgramRegisters(opl, ch, instrument);
}

// Codes are one above the wave-form number, leaving 0 to mean no change: code 1 selects wave form
// 0.
void SetWaveForms(OplDriver& opl, int ch, int modulator_code, int carrier_code) {
  const int o = kOperatorSlots[ch];
  if (modulator_code != 0)
    UpdateRegister(opl, Reg(0xE0, o), static_cast<uint8_t>(modulator_code - 1));
  if (carrier_code != 0) UpdateRegister(opl, Reg(0xE3, o), static_cast<uint8_t>(carrier_code - 1));
}

// Clears only the key bit, so the release phase keeps sounding at the same pitch.
void KeyOff(OplDriver& opl, int ch) {
  const uint8_t b0 = opl.ShadowRegisters[0xB0 + ch];
  if (b0 & 0x20) WriteRegister(opl, Reg(0xB0, ch), b0 & 0xDF);
}

// The key must go off first because the chip restarts its envelopes only when the key bit rises
// from 0 to 1. Note 0 leaves the channel keyed off with frequency 0. SlideOffset is kept;
// StartNote clears it.
void PreviewNote(OplDriver& opl, int note, int ch) {
  KeyOff(opl, ch);
  const FrequencyWord w = kNoteTable[note];
  UpdateRegister(opl, Reg(0xA0, ch), Low(w));
  WriteRegister(opl, Reg(0xB0, ch), High(w));
  opl.Voices[ch].Frequency = w;
}

void StartNote(OplDriver& opl, int ch, int note) {
  PreviewNote(opl, note, ch);
  opl.Voices[ch].SlideOffset = 0;
}

void SetFrequency(OplDriver& opl, int ch, FrequencyWord w) {
  WriteKeepingKeyOn(opl, ch, w);
  opl.Voices[ch].Frequency = w;
}

// Key-on is taken from base here, not from the chip. The offset counts from base, so repeated
// calls with the same base do not add up, although the result becomes the new bend centre.
void ApplyPitchOffset(OplDriver& opl, int ch, FrequencyWord base, int16_t offset) {
  const FrequencyWord r = offset >= 0 ? FrequencyUp(base, static_cast<uint16_t>(offset))
                                      : FrequencyDown(base, static_cast<uint16_t>(-offset));
  UpdateRegister(opl, Reg(0xA0, ch), Low(r));
  UpdateRegister(opl, Reg(0xB0, ch), High(r));
  opl.Voices[ch].Frequency = r;
}

// The stored Frequency is left alone, so each bend starts from the same centre and does not
// accumulate.
void BendUp(OplDriver& opl, int ch, uint16_t amount) {
  WriteKeepingKeyOn(opl, ch, FrequencyUp(opl.Voices[ch].Frequency, amount));
}

void BendDown(OplDriver& opl, int ch, uint16_t amount) {
  WriteKeepingKeyOn(opl, ch, FrequencyDown(opl.Voices[ch].Frequency, amount));
}

FrequencyWord FrequencyUp(FrequencyWord w, uint16_t amount) {
  uint16_t keep = w & kBlockAndKeyOn;
  uint16_t f = static_cast<uint16_t>((w & 0x3FF) + amount);
  // 647 itself already carries. For example 0x2287 (block 0, 647) plus 10 gives 657, halved to 328
  // in block 1: 0x2548.
  if (f < kHighestFNumber) return f | keep;
  for (;;) {
    if ((keep & kBlockMask) == kBlockMask) return w;
    f /= 2;
    keep = static_cast<uint16_t>(keep + kBlockStep);
    if (f <= kHighestFNumber) return f | keep;
  }
}

FrequencyWord FrequencyDown(FrequencyWord w, uint16_t amount) {
  uint16_t keep = w & kBlockAndKeyOn;
  // 16-bit difference read as signed: an amount above the F-number goes negative.
  int32_t f = static_cast<int16_t>(static_cast<uint16_t>((w & 0x3FF) - amount));
  // 343 itself already borrows. For example 0x2557 (block 1, 343) minus 10 gives 333, doubled to
  // 666 in block 0: 0x229A. Zero or a negative value never reaches the threshold by doubling, so
  // the loop runs down to block 0 and returns w.
  if (f > kLowestFNumber) return static_cast<FrequencyWord>(f | keep);
  for (;;) {
    if ((keep & kBlockMask) == 0) return w;
    f *= 2;
    keep = static_cast<uint16_t>(keep - kBlockStep);
    if (f >= kLowestFNumber) return static_cast<FrequencyWord>(f | keep);
  }
}

// The result includes the key-on bit: 0x57 and 0x21 give 0x2157.
FrequencyWord ChipFrequency(const OplDriver& opl, int ch) {
  return static_cast<FrequencyWord>(opl.ShadowRegisters[0xA0 + ch] |
                                    (opl.ShadowRegisters[0xB0 + ch] << 8));
}

void SilenceChannel(OplDriver& opl, int ch) {
  const int o = kOperatorSlots[ch];
  // The envelope registers are about to be overwritten, so the channel no longer holds its
  // instrument.
  opl.Voices[ch].LoadedInstrument = 0;
  // Fastest envelope on both operators, then a key-on/off pulse at block 0 so a
  // sounding voice dies away at once.
  UpdateRegister(opl, Reg(0x60, o), 0xFF);
  UpdateRegister(opl, Reg(0x63, o), 0xFF);
  UpdateRegister(opl, Reg(0x80, o), 0xFF);
  UpdateRegister(opl, Reg(0x83, o), 0xFF);
  UpdateRegister(opl, Reg(0xB0, ch), 0x20);
  // Full attenuation for the modulator, with key scaling kept; the stored levels and Frequency do
  // not follow.
  UpdateRegister(opl, Reg(0x40, o), opl.ShadowRegisters[0x40 + o] | 0x3F);
  UpdateRegister(opl, Reg(0xB0, ch), 0x00);
}

void SilenceAllChannels(OplDriver& opl) {
  for (int ch = 0; ch < kVoiceCount; ++ch) SilenceChannel(opl, ch);
}

}  // namespace klar
