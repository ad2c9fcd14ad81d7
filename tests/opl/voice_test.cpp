/*
 * Checks how notes, pitch changes, levels and instruments turn into chip register writes. A test
 * calls the voice functions on a driver over a recording platform, then takes the writes made
 * since the last look and compares them in order. Because unchanged values are skipped through the
 * driver's shadow registers, the expected lists depend on what earlier calls left there. The tests
 * also follow the per-channel voice state, which can differ from what the chip holds.
 */
#include "opl/voice.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/scripted_platform.h"

namespace klar {
namespace {

using Writes = std::vector<std::pair<int, int>>;

struct VoiceTest : testing::Test {
  ScriptedPlatform platform;
  OplDriver opl{platform};

  // Empties the record as it returns it, so each check sees only the writes since the previous
  // call. Tests also call it with the result unused to discard their setup.
  Writes Take() {
    Writes out;
    for (const RecordedWrite& w : platform.Writes()) out.emplace_back(w.reg, w.value);
    platform.ClearWrites();
    return out;
  }
};

// Bit 13 is key-on, bits 10 to 12 the block and bits 0 to 9 the F-number: Word(2, 343) is 0x2957.
// The low byte goes to register 0xA0 plus the channel, the high byte to 0xB0 plus the channel.
constexpr FrequencyWord Word(int block, int fnumber, bool key_on = true) {
  return static_cast<FrequencyWord>((key_on ? 0x2000 : 0) | block << 10 | fnumber);
}

// Twelve notes raise the block by one and keep the F-number: notes 1 and 13 both have 343, in
// blocks 0 and 1. Note 96 is the last of block 7, with 647. Entry 0 has no key-on bit.
TEST(NoteTable, HoldsTheOctaveOfFNumbersInEveryBlock) {
  EXPECT_EQ(kNoteTable[0], 0);
  EXPECT_EQ(kNoteTable[1], 0x2157);
  EXPECT_EQ(kNoteTable[13], 0x2557);
  EXPECT_EQ(kNoteTable[96], 0x3E87);
  EXPECT_EQ(kNoteTable[10], Word(0, 577));
  EXPECT_EQ(kNoteTable[58], Word(4, 577));
}

// Going up, a result of 647 or more is halved and moves up a block; going down, 343 or less is
// doubled and moves down a block. This repeats while needed: 600 + 800 = 1400 in block 5 becomes
// 700 in block 6, then 350 in block 7. If the blocks run out first, the original word comes back
// unchanged.
TEST(FrequencyArithmetic, CarriesAtTheAsymmetricThresholds) {
  struct Case {
    bool up;
    FrequencyWord w;
    uint16_t amount;
    FrequencyWord expected;
  };
  const Case cases[] = {
      {true, Word(0, 647), 1, Word(1, 324)},  // 648 halved
      {true, Word(0, 647), 0, Word(1, 323)},  // 647 itself carries
      {true, Word(0, 646), 0, Word(0, 646)},
      {true, Word(0, 600), 40, Word(0, 640)},
      {true, Word(7, 647), 1, Word(7, 647)},    // block 7 cannot carry
      {true, Word(6, 600), 800, Word(6, 600)},  // 1400 -> 700 needs a second carry: refused
      {true, Word(5, 600), 800, Word(7, 350)},  // the same from block 5 carries twice
      {true, Word(2, 400, false), 300, Word(3, 350, false)},  // key-on stays as it was
      {false, Word(1, 343), 1, Word(0, 684)},                 // 342 doubled
      {false, Word(1, 343), 0, Word(0, 686)},                 // 343 itself carries
      {false, Word(1, 344), 0, Word(1, 344)},
      {false, Word(0, 343), 1, Word(0, 343)},      // block 0 cannot carry
      {false, Word(3, 400), 300, Word(1, 400)},    // 100 -> 200 -> 400
      {false, Word(3, 100), 200, Word(3, 100)},    // negative: carries to block 0, refused
      {false, Word(2, 500), 32768, Word(2, 500)},  // the largest slide offset
  };
  for (const Case& c : cases) {
    const FrequencyWord got = c.up ? FrequencyUp(c.w, c.amount) : FrequencyDown(c.w, c.amount);
    EXPECT_EQ(got, c.expected) << (c.up ? "up " : "down ") << std::hex << c.w << " by " << std::dec
                               << c.amount;
  }
}

// Levels are attenuations, 0 loudest and 63 silent, so the volume scales the distance from 63. The
// product is divided as an integer: 63 * 32 / 64 gives 31, hence 32, and 1 * 32 / 64 gives 0,
// hence 63.
TEST_F(VoiceTest, ScaleLevelFollowsTheMasterVolume) {
  EXPECT_EQ(ScaleLevel(opl, 0), 0);
  EXPECT_EQ(ScaleLevel(opl, 40), 40);
  opl.MasterVolume = 32;
  EXPECT_EQ(ScaleLevel(opl, 0), 32);   // 63 - 63*32/64
  EXPECT_EQ(ScaleLevel(opl, 62), 63);  // 63 - 1*32/64
  opl.MasterVolume = 0;
  EXPECT_EQ(ScaleLevel(opl, 10), 63);
}

TEST_F(VoiceTest, ChannelLevelsKeepTheLevelScalingBits) {
  WriteRegister(opl, 0x48, 0xC0);  // channel 3's modulator is slot 8
  WriteRegister(opl, 0x4B, 0x40);
  Take();
  SetChannelLevels(opl, 3, 0x45, 20);  // only the low 6 bits of a level count
  // 0x45 is cut to 5 and joins the stored 0xC0 as 0xC5; 20 is 0x14 and joins 0x40 as 0x54.
  EXPECT_EQ(Take(), (Writes{{0x48, 0xC5}, {0x4B, 0x54}}));
  EXPECT_EQ(opl.Voices[3].ModulatorLevel, 5);
  EXPECT_EQ(opl.Voices[3].CarrierLevel, 20);
}

// Byte 0 goes to the channel's 0xC0 register. The next ten are modulator and carrier pairs for
// 0x20, 0x60, 0x80, 0xE0 and 0x40, in that order. The arpeggio bytes are 0, which means no
// arpeggio.
constexpr Instrument kPiano = {0x0E, 0x21, 0x31, 0xF2, 0xA3, 0x54, 0x65, 0x01,
                               0x02, 0x8A, 0x45, 0x00, 0x00, 0x00, 0x00};

// The first call writes all eleven registers because the shadow starts at 0 and no value here is
// 0; a zero byte would be skipped.
TEST_F(VoiceTest, ProgramInstrumentWritesEveryRegisterOnceAndNothingTheSecondTime) {
  ProgramInstrument(opl, kPiano, 4, 7);  // channel 4: slots 9 and 12
  EXPECT_EQ(Take(), (Writes{{0xC4, 0x0E},
                            {0x29, 0x21},
                            {0x2C, 0x31},
                            {0x69, 0xF2},
                            {0x6C, 0xA3},
                            {0x89, 0x54},
                            {0x8C, 0x65},
                            {0xE9, 0x01},
                            {0xEC, 0x02},
                            {0x49, 0x8A},
                            {0x4C, 0x45}}));
  EXPECT_EQ(opl.Voices[4].LoadedInstrument, 7);
  EXPECT_EQ(opl.Voices[4].ModulatorLevel, 0x0A);
  EXPECT_EQ(opl.Voices[4].CarrierLevel, 0x05);
  // The same bytes under another number cause no writes, but the number is still recorded.
  ProgramInstrument(opl, kPiano, 4, 32);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(opl.Voices[4].LoadedInstrument, 32);
}

TEST_F(VoiceTest, InstrumentForNoteStartsItsArpeggioOnly) {
  VoiceState& v = opl.Voices[0];
  v.LoadedInstrument = 3;
  v.ArpeggioPosition = 9;
  v.ArpeggioSpeed = 4;
  v.ArpeggioCountdown = 2;
  ProgramInstrumentForNote(opl, 0, kPiano);  // no arpeggio: the running one goes on
  EXPECT_EQ(v.ArpeggioPosition, 9);
  EXPECT_EQ(v.ArpeggioSpeed, 4);
  EXPECT_EQ(v.ArpeggioCountdown, 2);
  Instrument arp = kPiano;
  arp[instrument_byte::kArpeggioStart] = 40;
  arp[instrument_byte::kArpeggioSpeed] = 0;
  ProgramInstrumentForNote(opl, 0, arp);
  EXPECT_EQ(v.ArpeggioPosition, 40);
  EXPECT_EQ(v.ArpeggioSpeed, 1);  // 0 acts as 1
  EXPECT_EQ(v.ArpeggioCountdown, 0);
  // The number stays at 3: this call is not given one, so it leaves the loaded instrument alone.
  EXPECT_EQ(v.LoadedInstrument, 3);
}

TEST_F(VoiceTest, NoteStartRestartsASoundingNoteAndKeyOffOnlyWhenKeyed) {
  StartNote(opl, 2, 13);
  EXPECT_EQ(Take(), (Writes{{0xA2, 0x57}, {0xB2, 0x25}}));
  opl.Voices[2].SlideOffset = 30;
  StartNote(opl, 2, 14);
  // The chip restarts an envelope only when key-on goes from 0 to 1. The sounding note is
  // therefore released first, with its old pitch bits kept (0x25 becomes 0x05), then the new low
  // byte is set and the key pressed again.
  EXPECT_EQ(Take(), (Writes{{0xB2, 0x05}, {0xA2, 0x6B}, {0xB2, 0x25}}));
  EXPECT_EQ(opl.Voices[2].Frequency, kNoteTable[14]);
  EXPECT_EQ(opl.Voices[2].SlideOffset, 0);
  KeyOff(opl, 2);
  KeyOff(opl, 2);
  EXPECT_EQ(Take(), (Writes{{0xB2, 0x05}}));
  // The same note again: the unchanged low byte is skipped, key-on is always written.
  opl.Voices[2].SlideOffset = 30;
  // The note comes before the channel here, the reverse of StartNote.
  PreviewNote(opl, 14, 2);
  EXPECT_EQ(Take(), (Writes{{0xB2, 0x25}}));
  EXPECT_EQ(opl.Voices[2].SlideOffset, 30);  // the preview leaves the slide alone
}

// The key bit comes from the channel's present state, not from the word passed in, so the word
// with key-on set still writes 0x0D to a released channel. The voice's Frequency stores the word
// as given, whose key bit may therefore differ from the chip's.
TEST_F(VoiceTest, SetFrequencyKeepsTheKeyOnState) {
  SetFrequency(opl, 1, Word(3, 500));  // released channel: stays released
  EXPECT_EQ(Take(), (Writes{{0xA1, 0xF4}, {0xB1, 0x0D}}));
  StartNote(opl, 1, 1);
  Take();
  SetFrequency(opl, 1, Word(3, 500, false));  // keyed channel: stays keyed
  EXPECT_EQ(Take(), (Writes{{0xA1, 0xF4}, {0xB1, 0x2D}}));
  EXPECT_EQ(opl.Voices[1].Frequency, Word(3, 500, false));
}

TEST_F(VoiceTest, PitchOffsetWritesTheBasesKeyOnBit) {
  StartNote(opl, 0, 25);
  KeyOff(opl, 0);
  Take();
  ApplyPitchOffset(opl, 0, kNoteTable[25], 10);  // a released note sounds again
  // 343 + 10 is 353, or 0x161: the low byte is 0x61, and the high byte combines key-on 0x20, block
  // 2 as 0x08 and the top bit of the F-number.
  EXPECT_EQ(Take(), (Writes{{0xA0, 0x61}, {0xB0, 0x29}}));
  EXPECT_EQ(opl.Voices[0].Frequency, Word(2, 353));
  // 343 - 11 is 332, which is at or below 343 and so becomes 664 one block lower. The offset
  // applies to the base passed in, not to the 353 set before.
  ApplyPitchOffset(opl, 0, kNoteTable[25], -11);  // 332: carries down
  EXPECT_EQ(opl.Voices[0].Frequency, Word(1, 664));
  Take();
  ApplyPitchOffset(opl, 0, kNoteTable[0], 0);  // entry 0 as base releases it
  EXPECT_EQ(Take(), (Writes{{0xA0, 0x00}, {0xB0, 0x00}}));
}

TEST_F(VoiceTest, BendsMoveAroundTheFrequencyWithoutChangingIt) {
  StartNote(opl, 5, 49);  // block 4, F-number 343
  Take();
  BendUp(opl, 5, 20);
  EXPECT_EQ(ChipFrequency(opl, 5), Word(4, 363));
  // 343 - 1 is 342, doubled to 684 in block 3. Starting from the bent 363 would have given 362 in
  // block 4.
  BendDown(opl, 5, 1);  // from the centre, not from the bent pitch: carries
  EXPECT_EQ(ChipFrequency(opl, 5), Word(3, 684));
  EXPECT_EQ(opl.Voices[5].Frequency, kNoteTable[49]);
  KeyOff(opl, 5);
  BendUp(opl, 5, 2);
  // Unlike ApplyPitchOffset, a bend keeps a released channel released.
  EXPECT_EQ(ChipFrequency(opl, 5), Word(4, 345, false));
}

TEST_F(VoiceTest, WaveFormCodeZeroLeavesAnOperatorAlone) {
  SetWaveForms(opl, 6, 0, 3);  // channel 6: slots 0x10 and 0x13
  SetWaveForms(opl, 6, 4, 0);
  // A nonzero code writes one less than itself: 3 gives 2 and 4 gives 3.
  EXPECT_EQ(Take(), (Writes{{0xF3, 2}, {0xF0, 3}}));
}

TEST_F(VoiceTest, SilenceKillsTheEnvelopeAndMutesOnlyTheModulator) {
  WriteRegister(opl, 0x51, 0x80);  // channel 8's modulator: slot 0x11 + 0x40
  StartNote(opl, 8, 40);
  opl.Voices[8].LoadedInstrument = 5;
  opl.Voices[8].ModulatorLevel = 12;
  Take();
  SilenceChannel(opl, 8);
  // The 0x60 and 0x80 registers of both operators go to their fastest rates before the key is
  // pressed and released, so the envelope runs out at once. The carrier's level register is not
  // written.
  EXPECT_EQ(Take(), (Writes{{0x72, 0xFF},
                            {0x75, 0xFF},
                            {0x92, 0xFF},
                            {0x95, 0xFF},
                            {0xB8, 0x20},
                            {0x52, 0x3F},
                            {0xB8, 0x00}}));
  // Instrument 0 records that the channel no longer holds its old sound, while ModulatorLevel
  // keeps the 12 although the chip now has 0x3F.
  EXPECT_EQ(opl.Voices[8].LoadedInstrument, 0);
  EXPECT_EQ(opl.Voices[8].ModulatorLevel, 12);
  SilenceChannel(opl, 8);
  // The rates and level already hold their values and are skipped; the key register still changes
  // twice.
  EXPECT_EQ(Take(), (Writes{{0xB8, 0x20}, {0xB8, 0x00}}));
}

TEST_F(VoiceTest, SilenceAllGoesThroughTheChannelsInOrder) {
  SilenceAllChannels(opl);
  std::vector<int> key_writes;
  for (const auto& [reg, value] : Take()) {
    // Silencing a channel writes 0x20 to its key register once, so these writes show the order of
    // the channels.
    if (reg >= 0xB0 && reg <= 0xB8 && value == 0x20) key_writes.push_back(reg - 0xB0);
  }
  EXPECT_EQ(key_writes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace klar
