/*
 * Checks the 44-byte WAV header, the conversion of samples to little-endian bytes, and a
 * WavFileWriter working on the real file system. The writer is opened, fed in pieces and finished,
 * in that order, and the target path appears only at the end.
 */
#include "platform/vgm/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/file_fixtures.h"

namespace klar::vgm {
namespace {

using klar::testing::ReadAll;
using klar::testing::TempDir;

TEST(Wav, HeaderBytes) {
  const auto h = WavHeader(49716, 3);
  const std::array<uint8_t, 44> expected = {
      'R',  'I',  'F',  'F', 42,  0,   0,   0,                 // 36 + 6 data bytes
      'W',  'A',  'V',  'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,  // fmt chunk size
      1,    0,    1,    0,                                     // PCM, mono
      0x34, 0xC2, 0,    0,                                     // 49716 Hz
      0x68, 0x84, 0x01, 0,                                     // 99432 bytes a second
      2,    0,    16,   0,                                     // block align, bits
      'd',  'a',  't',  'a', 6,   0,   0,   0};
  EXPECT_EQ(h, expected);
  std::vector<uint8_t> pcm;
  // Includes both ends of the 16-bit range: -32768 is 0x8000 and is stored as 00 80.
  AppendPcm16(pcm, std::vector<int16_t>{1, -2, 32767, -32768});
  EXPECT_EQ(pcm, (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80}));
}

TEST(Wav, FileStreamsAndCompletesTheHeader) {
  TempDir dir;
  RealFileSystem files;
  const std::string path = dir.File("out.wav");
  WavFileWriter wav(files);
  std::string error;
  ASSERT_TRUE(wav.Open(path, 44100, error)) << error;
  ASSERT_TRUE(wav.Append(std::vector<int16_t>(70000, 0x0102), error));
  // A second, tiny piece shows that appending continues where the first stopped and that both are
  // counted.
  ASSERT_TRUE(wav.Append(std::vector<int16_t>{-1}, error));
  EXPECT_FALSE(std::filesystem::exists(path));  // only the temporary until finished
  ASSERT_TRUE(wav.Finish(error)) << error;
  const std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 44u + 2 * 70001);
  // The sample count is known only after the last append, so a header holding 70001 must have been
  // completed by Finish().
  const auto header = WavHeader(44100, 70001);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_EQ(bytes[44], 0x02);
  EXPECT_EQ(bytes[45], 0x01);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
  // Also proves that the temporary file is gone.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

}  // namespace
}  // namespace klar::vgm
