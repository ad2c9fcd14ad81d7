#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/vgm/safe_file.h"
#include "platform/vgm/wav_file.h"

namespace klar::vgm {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void Put(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("klar_vgm_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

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
  AppendPcm16(pcm, std::vector<int16_t>{1, -2, 32767, -32768});
  EXPECT_EQ(pcm, (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80}));
}

TEST_F(FileTest, WavFileStreamsAndCompletesTheHeader) {
  WavFileWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(dir_ / "out.wav", 44100, error)) << error;
  ASSERT_TRUE(wav.Append(std::vector<int16_t>(70000, 0x0102), error));
  ASSERT_TRUE(wav.Append(std::vector<int16_t>{-1}, error));
  EXPECT_FALSE(fs::exists(dir_ / "out.wav"));  // only the temporary until finished
  ASSERT_TRUE(wav.Finish(error)) << error;
  const std::vector<uint8_t> bytes = Slurp(dir_ / "out.wav");
  ASSERT_EQ(bytes.size(), 44u + 2 * 70001);
  const auto header = WavHeader(44100, 70001);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_EQ(bytes[44], 0x02);
  EXPECT_EQ(bytes[45], 0x01);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileTest, ReplacesOnlyWhenComplete) {
  const fs::path target = dir_ / "song.vgm";
  Put(target, "old contents");
  ::chmod(target.c_str(), 0640);
  {
    SafeFileWriter file;
    std::string error;
    ASSERT_TRUE(file.Open(target, error)) << error;
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    ASSERT_TRUE(file.Write(bytes, error));
    // Abandoned (here by going out of scope): the old file stays, no temporary is left.
  }
  EXPECT_EQ(Slurp(target),
            (std::vector<uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
  EXPECT_EQ(Entries(), 1u);

  std::string error;
  ASSERT_TRUE(WriteFileSafely(target, std::vector<uint8_t>{'n', 'e', 'w'}, error)) << error;
  EXPECT_EQ(Slurp(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileTest, WritesThroughASymlink) {
  Put(dir_ / "real.wav", "x");
  fs::create_symlink("real.wav", dir_ / "link.wav");
  std::string error;
  ASSERT_TRUE(WriteFileSafely(dir_ / "link.wav", std::vector<uint8_t>{'y'}, error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
  EXPECT_EQ(Slurp(dir_ / "real.wav"), std::vector<uint8_t>{'y'});
}

TEST_F(FileTest, RefusesWhatCannotBeReplacedSafely) {
  struct Case {
    fs::path path;
    const char* message;
  };
  fs::create_directory(dir_ / "sub");
  const Case cases[] = {
      {dir_ / "sub", "is a directory"},
      {"/dev/null", "is not a regular file"},
      {dir_ / "missing" / "out.wav", "cannot create a file in"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteFileSafely(c.path, std::vector<uint8_t>{1}, error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
  }
  EXPECT_EQ(Entries(), 1u);  // just "sub"
}

}  // namespace
}  // namespace klar::vgm
