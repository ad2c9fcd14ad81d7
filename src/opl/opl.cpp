/*
 * Talks to the OPL2 in two steps, register number then value, each followed by dummy reads that
 * give the chip time to settle. Raw writes bypass the shadow, plain writes record the value there,
 * and updates skip the port when the shadow already matches. The shadow starts at zero whatever
 * the chip holds, so ResetChip must run before updates can be relied on.
 */
#include "opl/opl.h"

namespace klar {

namespace {
constexpr int kAddressDelayReads = 6;
constexpr int kDataDelayReads = 35;
constexpr int kDetectWaitDelays = 16;
}  // namespace

void AddressDelay(OplDriver& opl) {
  for (int i = 0; i < kAddressDelayReads; ++i) opl.Bus->OplReadStatus();
}

void DataDelay(OplDriver& opl) {
  for (int i = 0; i < kDataDelayReads; ++i) opl.Bus->OplReadData();
}

void WriteRegisterRaw(OplDriver& opl, uint8_t reg, uint8_t value) {
  opl.Bus->OplWriteAddress(reg);
  AddressDelay(opl);
  opl.Bus->OplWriteData(value);
  DataDelay(opl);
}

void WriteRegister(OplDriver& opl, uint8_t reg, uint8_t value) {
  if (reg < kShadowRegisterCount) opl.ShadowRegisters[reg] = value;
  WriteRegisterRaw(opl, reg, value);
}

void UpdateRegister(OplDriver& opl, uint8_t reg, uint8_t value) {
  if (reg < kShadowRegisterCount && opl.ShadowRegisters[reg] == value) return;
  WriteRegister(opl, reg, value);
}

bool DetectChip(OplDriver& opl) {
  WriteRegisterRaw(opl, 0x01, 0x00);
  WriteRegisterRaw(opl, 0x04, 0x60);  // reset both timers
  WriteRegisterRaw(opl, 0x04, 0x80);  // reset the interrupt flags
  const uint8_t first = opl.Bus->OplReadStatus() & 0xE0;
  WriteRegisterRaw(opl, 0x02, 0xFF);  // timer 1 preset: overflows after 80 us
  WriteRegisterRaw(opl, 0x04, 0x21);  // start timer 1
  // 16 times 35 reads at about a microsecond each wait some 560 us, well past the 80 us timer 1
  // needs.
  for (int i = 0; i < kDetectWaitDelays; ++i) DataDelay(opl);
  const uint8_t second = opl.Bus->OplReadStatus() & 0xE0;
  WriteRegisterRaw(opl, 0x04, 0x60);
  WriteRegisterRaw(opl, 0x04, 0x80);
  // 0xC0 is the interrupt flag plus the timer 1 flag. An empty bus reading 0xFF already fails on
  // the first sample, which gives 0xE0.
  return first == 0x00 && second == 0xC0;
}

void ResetChip(OplDriver& opl) {
  for (int reg = 0x01; reg < kShadowRegisterCount; ++reg) {
    WriteRegister(opl, static_cast<uint8_t>(reg), 0x00);
  }
  WriteRegister(opl, 0x01, 0x20);  // wave-form selection on
  WriteRegister(opl, 0x08, 0x40);  // note select, composite sine off
  WriteRegister(opl, 0xBD, 0xC0);  // deep tremolo and vibrato, rhythm off
}

}  // namespace klar
