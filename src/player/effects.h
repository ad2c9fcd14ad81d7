// The effect commands of pattern cells and the instruments' arpeggio lists, run by
// PlayerTick for one channel on one tick.
#pragma once

#include <array>
#include <cstdint>

#include "player/player.h"

namespace klar {

// Half a period of a sine, scaled to 255.
inline constexpr std::array<uint8_t, 32> kVibratoTable = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Tempo command: the timer runs at the rate of Bpm + 3.
uint32_t TempoCommandDivisor(uint16_t bpm);

// One step of the channel's instrument arpeggio, when one is running and due.
void InstrumentArpeggioStep(Player& p, int ch);
// The effect in the channel's Command field for this tick.
void RunEffect(Player& p, int ch);

}  // namespace klar
