// Runs the built klar-export on VGM files and checks the WAV it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vgm_bytes.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  // The top byte is widened before its shift, since a value of 0x80 or more shifted by 24 would
  // not fit an int. The caller must have checked that four bytes are there.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

struct RunResult {
  int status;
  std::string stderr_text;
};

// Gives each test its own directory, named after process and test, and the path of a sample VGM
// from the folder in KLAR_TEST_DATA. Tests run the real program through Export and then judge its
// exit status, its stderr and the file it wrote.
class ExportVgm : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("klar_export_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* data = std::getenv("KLAR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    sine_ = fs::path(data) / "vgm" / "a_sine.vgm";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs klar-export IN -o OUT with more arguments after them; stderr is captured.
  RunResult Export(const fs::path& in, const fs::path& out,
                   std::initializer_list<const char*> more = {}) {
    const fs::path err = dir_ / "stderr.txt";
    // Built by appending: GCC 12 warns wrongly about chains of + in optimised builds.
    std::string command;
    // The single quotes make the shell take each word as it is, spaces included, so a word must
    // not hold a single quote itself.
    auto quoted = [&command](const std::string& word) {
      command += '\'';
      command += word;
      command += "' ";
    };
    quoted(KLAR_EXPORT_BINARY);
    quoted(in.string());
    quoted("-o");
    quoted(out.string());
    for (const char* word : more) quoted(word);
    // No space may come between the 2 and the >, or the shell would pass the 2 on as an argument.
    command += "2>";
    quoted(err.string());
    const int raw = std::system(command.c_str());
    std::ifstream captured(err);
    // system() returns a wait status, not an exit code. Without a normal exit the status becomes
    // -1, which no check for 0 accepts.
    RunResult run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                  std::string((std::istreambuf_iterator<char>(captured)), {})};
    // Leaves just the test's own files and the program's in the directory, which
    // BadInputWritesNothing counts.
    fs::remove(err);
    return run;
  }

  // Checks the header of a mono 16-bit WAV and returns its samples.
  static std::vector<int16_t> WavSamples(const fs::path& path, uint32_t rate) {
    const std::vector<uint8_t> b = Slurp(path);
    EXPECT_GE(b.size(), 44u);
    // The EXPECT above only records the failure, so this return keeps the header checks from
    // reading past the end.
    if (b.size() < 44) return {};
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    // Two 16-bit fields read at once: the low half is format tag 1, the high half 1 channel. The
    // check at offset 32 works the same way.
    EXPECT_EQ(Le32(b, 20), 0x00010001u);  // PCM, mono
    EXPECT_EQ(Le32(b, 24), rate);
    EXPECT_EQ(Le32(b, 34 - 2), 0x00100002u);  // block align 2, 16 bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), b.size() - 44);
    std::vector<int16_t> s((b.size() - 44) / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8);
    return s;
  }

  static int Peak(const std::vector<int16_t>& s) {
    int peak = 0;
    // Widened first, so that -32768 has a positive counterpart, 32768.
    for (const int16_t v : s) peak = std::max(peak, std::abs(int{v}));
    return peak;
  }

  fs::path dir_;
  fs::path sine_;
};

TEST_F(ExportVgm, NativeRate) {
  const fs::path out = dir_ / "sine.wav";
  const RunResult run = Export(sine_, out);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "");  // no progress bar off a terminal
  const std::vector<int16_t> s = WavSamples(out, 49716);
  // The chip runs at 3579545 / 72 = 49715.9 samples a second, which the header rounds to 49716.
  // 2.5 s make 124289.8 samples, and the part sample is dropped.
  EXPECT_EQ(s.size(), 124289u);  // 2.5 s of chip samples
  // Key-on at 0.05 s and key-off at 1.5 s: a loud held tone, silence before it.
  EXPECT_GT(Peak(s), 2000);
  // 2400 samples are about 0.048 s, ending just short of the key-on.
  EXPECT_EQ(Peak(std::vector<int16_t>(s.begin(), s.begin() + 2400)), 0);
}

// The chip's own output for these streams, from a model of the die. Both have writes that
// share a VGM time (key-off with key-on, retuned channels), so they also pin down the
// spacing of the bus writes.
TEST_F(ExportVgm, MatchesTheChipSampleForSample) {
  for (const char* name : {"e4_egtype", "i_rhythm"}) {
    const fs::path in = sine_.parent_path() / (std::string(name) + ".vgm");
    const fs::path out = dir_ / (std::string(name) + ".wav");
    const RunResult run = Export(in, out);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const std::vector<uint8_t> expected = Slurp(sine_.parent_path() / (std::string(name) + ".wav"));
    const std::vector<uint8_t> got = Slurp(out);
    // Must come before the search below, which indexes expected by the length of got.
    ASSERT_EQ(got.size(), expected.size()) << name;
    std::size_t first = 0;
    while (first < got.size() && got[first] == expected[first]) ++first;
    // The whole file is compared, header included. From byte 44 on, the sample number is (first -
    // 44) / 2, so byte 144 means sample 50.
    EXPECT_EQ(first, got.size()) << name << ": first difference at byte " << first;
  }
}

TEST_F(ExportVgm, ResampledAndCapped) {
  const fs::path out = dir_ / "sine44.wav";
  RunResult run = Export(sine_, out, {"--rate", "44100"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const std::vector<int16_t> s = WavSamples(out, 44100);
  EXPECT_EQ(s.size(), 110250u);
  EXPECT_GT(Peak(s), 2000);

  // Writes to the same path again, so this export also has to replace an existing file. One second
  // is 49715.9 chip samples, cut to 49715.
  run = Export(sine_, out, {"--seconds", "1"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(WavSamples(out, 49716).size(), 49715u);
}

TEST_F(ExportVgm, LoopsRepeatTheLoopedPart) {
  klar::vgm::testing::VgmBytes v;
  // The loop point comes after the first wait, so 4410 samples play once and 8820 play three
  // times: 4410 + 26460 = 30870 at VGM's 44100 a second.
  v.Write(0x01, 0x20).Wait(4410).LoopHere().Write(0xB0, 0x00).Wait(8820).End();
  const std::vector<uint8_t> bytes = v.Bytes();
  const fs::path in = dir_ / "loop.vgm";
  // The unnamed stream closes at the end of the statement, so the bytes are on file before the
  // program reads them.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const fs::path out = dir_ / "loop.wav";
  const RunResult run = Export(in, out, {"--loops", "3"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // 0.1 s of intro and three times 0.2 s of loop: floor(30870 * 3579545 / 3175200).
  EXPECT_EQ(WavSamples(out, 49716).size(), 34801u);
}

TEST_F(ExportVgm, BadInputWritesNothing) {
  const std::vector<uint8_t> good = Slurp(sine_);
  const fs::path damaged = dir_ / "cut.vgm";
  // The header stays whole and only the last two bytes go, so the fault lies at the end of the
  // data.
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()),
             static_cast<std::streamsize>(good.size() - 2));
  const fs::path not_vgm = dir_ / "text.vgm";
  std::ofstream(not_vgm) << "hello, this is not a VGM file at all\n";

  fs::create_directory(dir_ / "folder.vgm");
  const fs::path out = dir_ / "keep.wav";
  // An output file that already exists must survive every failed run below with its contents
  // unchanged.
  std::ofstream(out) << "precious";
  struct Case {
    fs::path input;
    const char* problem;
  };
  const Case cases[] = {
      {damaged, "is cut off"},
      {not_vgm, "not a VGM file"},
      {dir_ / "missing.vgm", "cannot open the file"},
      {dir_ / "folder.vgm", "is a directory"},
  };
  for (const Case& c : cases) {
    const RunResult run = Export(c.input, out);
    EXPECT_NE(run.status, 0) << c.input;
    std::string prefix = "klar-export: ";
    prefix += c.input.string();
    prefix += ": ";
    // Found at position 0, so nothing may come before the program name and the input path.
    // Together with the single newline this holds each failure to a one-line message.
    EXPECT_EQ(run.stderr_text.find(prefix), 0u) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(c.problem), std::string::npos) << run.stderr_text;
    EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1)
        << run.stderr_text;
    EXPECT_EQ(Slurp(out), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  }
  // The temporary never outlives a failure either.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // The cut file, the text file, the folder and keep.wav; missing.vgm was never made.
  EXPECT_EQ(entries, 4u);
}

TEST_F(ExportVgm, UnwritableOutputIsReported) {
  const RunResult run = Export(sine_, dir_ / "no" / "such" / "dir" / "x.wav");
  EXPECT_NE(run.status, 0);
  // Only the end of the path is matched, since the directory before it changes with each process.
  EXPECT_NE(run.stderr_text.find("x.wav: cannot create a file in"), std::string::npos)
      << run.stderr_text;
}

}  // namespace
