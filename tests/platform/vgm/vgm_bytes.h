// Builds VGM files byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace klar::vgm::testing {

class VgmBytes {
 public:
  // A header of `header_size` bytes, version 1.51, data right after the header.
  explicit VgmBytes(uint32_t clock = 3579545, std::size_t header_size = 0x80,
                    uint32_t version = 0x151)
      : bytes_(header_size, 0) {
    bytes_[0] = 'V', bytes_[1] = 'g', bytes_[2] = 'm', bytes_[3] = ' ';
    Set32(0x08, version);
    Set32(0x34, static_cast<uint32_t>(header_size - 0x34));
    if (header_size >= 0x54) Set32(0x50, clock);
  }

  VgmBytes& Add(std::initializer_list<uint8_t> command) {
    bytes_.insert(bytes_.end(), command);
    return *this;
  }
  VgmBytes& Write(uint8_t reg, uint8_t value) { return Add({0x5A, reg, value}); }
  VgmBytes& Wait(uint16_t n) {
    return Add({0x61, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
  }
  VgmBytes& End() { return Add({0x66}); }
  // The loop starts at the next command added.
  VgmBytes& LoopHere() {
    Set32(0x1C, static_cast<uint32_t>(bytes_.size() - 0x1C));
    return *this;
  }

  void Set32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t> Bytes() {
    Set32(0x04, static_cast<uint32_t>(bytes_.size() - 4));
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace klar::vgm::testing
