// Test-side helpers: a minimal VGM command reader, the reference bus schedule, and 16-bit
// mono WAV files. Only what the chip tests need; the product reader lives elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ym3812/ym3812.h"

namespace ym3812::testing {

struct VgmWrite {
  uint32_t time;  // in 1/44100 s
  uint8_t reg;
  uint8_t value;
};

// Reads the YM3812 writes of a VGM file (waits, 0x5A writes, end). Returns false on a
// command it does not know or a truncated file.
bool ParseVgm(const std::vector<uint8_t>& file, std::vector<VgmWrite>* writes,
              uint32_t* total_samples);

struct BusWrite {
  uint64_t address_cycle;  // data cycle = address cycle + 17
  uint8_t reg;
  uint8_t value;
};

// The schedule the reference renders were driven with: the first write of VGM time t
// starts at cycle 72 * floor(t * 3579545 / (72 * 44100)), each further write 101 cycles
// after the previous one.
std::vector<BusWrite> ScheduleWrites(const std::vector<VgmWrite>& writes);

// Resets the chip and renders `samples` samples of the schedule. Writes are handed to the
// chip a little ahead of the render position, in chunks of `chunk` samples.
void Render(Chip& chip, const std::vector<BusWrite>& schedule, std::size_t samples,
            std::vector<int16_t>* out, std::vector<int16_t>* predac, std::size_t chunk = 4096);

std::vector<uint8_t> ReadFile(const std::string& path);
bool ReadWav(const std::string& path, std::vector<int16_t>* samples);
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate);

// Directory with the chip test data (KLAR_TEST_DATA/ym3812).
std::string DataDir();

}  // namespace ym3812::testing
