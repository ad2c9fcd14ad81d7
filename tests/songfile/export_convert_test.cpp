// klar-export's song conversions, run as the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"

namespace klar {
namespace {

using testing::CellAt;
using testing::FileBytes;
using testing::kLayouts;
using testing::ModuleBytes;
using testing::PutEvent;
using testing::ReadAll;
using testing::SongFileBytes;
using testing::TempDir;
using testing::WriteAll;

// Runs the converter on files in a temporary directory of its own; each Run replaces stderr_text,
// so it tells about the latest call only.
struct ExportConvert : ::testing::Test {
  TempDir dir;
  std::string stderr_text;

  int Run(const std::string& in, const std::string& out) {
    const std::string err = dir.File("stderr.txt");
    const std::string command = std::string(KLAR_EXPORT_BINARY) + " '" + in + "' -o '" + out +
                                "' 2>'" + err + "' >/dev/null";
    const int status = std::system(command.c_str());
    const auto bytes = ReadAll(err);
    stderr_text.assign(bytes.begin(), bytes.end());
    // The result of std::system is a wait status and has to be unpacked. A program ended by a
    // signal gives -1, which also counts as failure in the tests.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ExportConvert, OlderSongBecomesVersionSix) {
  // Layout 1 is version 2, whose notes lie 24 below the current ones: 13 becomes 37.
  FileBytes v2 = SongFileBytes(kLayouts[1], 1, 4, 60);
  v2.Put(CellAt(kLayouts[1], 0, 0, 0), 13);
  WriteAll(dir.File("old.kla"), v2.Bytes());
  ASSERT_EQ(Run(dir.File("old.kla"), dir.File("new.kla")), 0) << stderr_text;
  const auto bytes = ReadAll(dir.File("new.kla"));
  ASSERT_EQ(bytes.size(), 1612u + 2880u);
  EXPECT_EQ(bytes[4], 6);
  EXPECT_EQ(bytes[1096], 4);
  EXPECT_EQ(bytes[1098], 60);
  EXPECT_EQ(bytes[1612], 37);  // shifted by two octaves
}

TEST_F(ExportConvert, ModuleToSongAndSongToCompressed) {
  FileBytes module = ModuleBytes("M.K.", 4, 2, {0, 1}, 2);
  // The period is 0x1AC, 428, and the high digit of the third byte gives sample 1. The event sits
  // in pattern 1, so the check below looks one pattern, 2880 bytes, further on.
  PutEvent(module, 4, 1, 0, 0, {0x01, 0xAC, 0x10, 0x00});  // period 428, sample 1
  // The capital extension must be recognised as well.
  WriteAll(dir.File("tune.MOD"), module.Bytes());
  ASSERT_EQ(Run(dir.File("tune.MOD"), dir.File("tune.kla")), 0) << stderr_text;
  const auto song = ReadAll(dir.File("tune.kla"));
  ASSERT_EQ(song.size(), 1612u + 2 * 2880u);
  EXPECT_EQ(song[1612 + 2880], 37);
  EXPECT_EQ(song[1612 + 2880 + 1], 1);

  WriteAll(dir.File("empty.kla"), SongFileBytes(kLayouts[5], 1).Bytes());
  ASSERT_EQ(Run(dir.File("empty.kla"), dir.File("empty.klc")), 0) << stderr_text;
  EXPECT_EQ(ReadAll(dir.File("empty.klc")).size(), 598u);
}

TEST_F(ExportConvert, BadInputWritesNothing) {
  WriteAll(dir.File("junk.kla"), {'K', 'l', 'A', 'r', 9});
  WriteAll(dir.File("junk.mod"), std::vector<uint8_t>(2000, 0));
  FileBytes high = SongFileBytes(kLayouts[5], 1);
  // Note 80 is valid in a song but above the 63 that the compressed form can hold, so the same
  // file serves for a refused conversion and for a failed write.
  high.Put(CellAt(kLayouts[5], 0, 0, 0), 80);
  WriteAll(dir.File("high.kla"), high.Bytes());
  struct Case {
    std::string in, out, problem;
  } cases[] = {
      {"junk.kla", "out.kla", "Unknown song file version!"},
      {"junk.mod", "out.kla", "Bad file format!"},
      {"missing.kla", "out.kla", "No such file"},
      {"high.kla", "out.klc", "Notes above D-5"},
      {"high.kla", "no/such/dir/out.kla", "I/O Error!"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Run(dir.File(c.in), dir.File(c.out)), 0) << c.in;
    EXPECT_NE(stderr_text.find(c.problem), std::string::npos) << stderr_text;
    // The message must name the file at fault: the output when writing fails, otherwise the input.
    const std::string named = c.problem == "I/O Error!" ? c.out : c.in;
    EXPECT_NE(stderr_text.find(named), std::string::npos) << stderr_text;
    // One line per failure, so a problem is not reported twice.
    EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.out))) << c.out;
  }
}

}  // namespace
}  // namespace klar
