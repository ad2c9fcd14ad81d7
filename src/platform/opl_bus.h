// Bus timing of the OPL ports as the card sees it. The master clock (3579545 Hz) is
// three times the interval timer's input clock, so a tick of divisor d lasts 3 * d cycles.
#pragma once

#include <cstdint>

namespace klar {

constexpr uint64_t kMasterCyclesPerPitCount = 3;
// One ISA port access takes about a microsecond: 3.58 master cycles, kept in hundredths.
// Six reads after the address give about 21 cycles, 35 after the data about 125.
constexpr uint64_t kBusCentiCyclesPerAccess = 358;

// What an empty bus answers on the status port.
constexpr uint8_t kEmptyBusStatus = 0xFF;

}  // namespace klar
