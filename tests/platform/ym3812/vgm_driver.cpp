/*
 * Turns register logs and audio files into data the chip tests can replay and compare. Logged
 * writes go from a VGM byte buffer through ParseVgm to sample-stamped writes, through
 * ScheduleWrites to chip cycles, and through Render to samples. The WAV functions load and store
 * 16-bit audio, sharing the little-endian helpers with the VGM side. Nothing is kept between
 * calls; Render resets the chip it is given, so each render starts from the same state.
 */
#include "vgm_driver.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ym3812::testing {

namespace {
// The caller must make sure four bytes exist at `at`. The top byte is widened to unsigned first,
// as shifting it as an int could reach the sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

bool ParseVgm(const std::vector<uint8_t>& file, std::vector<VgmWrite>* writes,
              uint32_t* total_samples) {
  if (file.size() < 0x40 || file[0] != 'V' || file[1] != 'g' || file[2] != 'm') return false;
  const uint32_t version = Le32(file, 0x08);
  const uint32_t rel = Le32(file, 0x34);
  // The header offset counts from its own position at 0x34, so a stored 0x0C means 0x40, the same
  // place as the fallback.
  std::size_t pos = (version >= 0x150 && rel != 0) ? 0x34 + rel : 0x40;
  uint32_t t = 0;
  writes->clear();
  while (pos < file.size()) {
    const uint8_t c = file[pos];
    if (c == 0x5A) {
      if (pos + 2 >= file.size()) return false;
      writes->push_back({t, file[pos + 1], file[pos + 2]});
      pos += 3;
    } else if (c == 0x61) {
      if (pos + 2 >= file.size()) return false;
      t += file[pos + 1] | (file[pos + 2] << 8);
      pos += 3;
    } else if (c == 0x62) {
      t += 735;
      ++pos;
    } else if (c == 0x63) {
      t += 882;
      ++pos;
    } else if (c >= 0x70 && c <= 0x7F) {
      t += (c & 15) + 1;
      ++pos;
    } else if (c == 0x66) {
      *total_samples = t;
      return true;
    } else {
      return false;
    }
  }
  // Running out of data before the 0x66 end command counts as truncated; *total_samples is then
  // left unset.
  return false;
}

std::vector<BusWrite> ScheduleWrites(const std::vector<VgmWrite>& writes) {
  std::vector<BusWrite> out;
  uint64_t next_free = 0;
  bool first = true;
  uint32_t last_time = 0;
  for (const VgmWrite& w : writes) {
    uint64_t start = next_free;
    if (first || w.time != last_time) {
      // The product needs 64 bits: it passes 32 bits from time 1200 on. Time 735 gives 828 whole
      // 72-cycle samples, so cycle 59616.
      const uint64_t at = 72 * ((static_cast<uint64_t>(w.time) * kDefaultClock) / (72 * 44100));
      start = first ? at : std::max(at, next_free);
    }
    first = false;
    last_time = w.time;
    out.push_back({start, w.reg, w.value});
    // Three writes at time 0 start at 0, 101 and 202. A write at time 1 would map to cycle 72 but
    // waits for 303.
    next_free = start + 101;
  }
  return out;
}

void Render(Chip& chip, const std::vector<BusWrite>& schedule, std::size_t samples,
            std::vector<int16_t>* out, std::vector<int16_t>* predac, std::size_t chunk) {
  chip.Reset();
  out->assign(samples, 0);
  if (predac) predac->assign(samples, 0);
  std::size_t next = 0;
  for (std::size_t done = 0; done < samples;) {
    const std::size_t n = std::min(chunk, samples - done);
    // Hand over every write that starts before the end of this chunk.
    const uint64_t horizon = chip.CurrentCycle() + n * kCyclesPerSample;
    // `next` carries over between chunks, so each write is handed over once and in order. `chunk`
    // must be at least 1, or `done` would not advance.
    while (next < schedule.size() && schedule[next].address_cycle < horizon) {
      chip.WriteAddress(schedule[next].address_cycle, schedule[next].reg);
      chip.WriteData(schedule[next].address_cycle + 17, schedule[next].value);
      ++next;
    }
    chip.Generate(out->data() + done, n, predac ? predac->data() + done : nullptr);
    done += n;
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool ReadWav(const std::string& path, std::vector<int16_t>* samples) {
  const std::vector<uint8_t> b = ReadFile(path);
  if (b.size() < 12 || b[0] != 'R' || b[8] != 'W') return false;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint32_t size = Le32(b, pos + 4);
    if (b[pos] == 'd' && b[pos + 1] == 'a' && b[pos + 2] == 't' && b[pos + 3] == 'a') {
      if (pos + 8 + size > b.size()) return false;
      samples->resize(size / 2);
      for (std::size_t i = 0; i < samples->size(); ++i) {
        (*samples)[i] = static_cast<int16_t>(b[pos + 8 + 2 * i] | (b[pos + 9 + 2 * i] << 8));
      }
      return true;
    }
    // Chunks are padded to an even length: a size of 3 moves on by 12 bytes.
    pos += 8 + size + (size & 1);
  }
  return false;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  // 36 is the "WAVE" tag (4), the format chunk (8 + 16) and the data chunk's header (8).
  Put32(b, 36 + data);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, rate);
  Put32(b, rate * 2);
  Put16(b, 2);
  Put16(b, 16);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  Put32(b, data);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

std::string DataDir() {
  const char* d = std::getenv("KLAR_TEST_DATA");
  return std::string(d ? d : "tests/data") + "/ym3812";
}

}  // namespace ym3812::testing
