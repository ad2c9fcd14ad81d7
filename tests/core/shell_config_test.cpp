/*
 * Checks how the directories for songs, instruments and modules travel between KLAR.cfg and the
 * program. ReadConfig fills both p.config and the working directories that loads may change, and
 * SaveConfig writes p.config out and sets the working directories back to it. The fixture makes a
 * fresh temporary directory current, so plain file names in these tests land there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "dialogs/config.h"
#include "shell_fixture.h"

namespace klar {
namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before the next call reads them. Binary mode keeps CR LF as given.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Config : public ShellTest {};

TEST_F(Config, WithoutAFileEveryDirectoryIsEmpty) {
  // Left over from earlier use; reading without a file must clear it, not keep it.
  p.SongDirectory = "stale";
  ReadConfig(p);
  EXPECT_EQ(p.config.ConfigSongDir, "");
  EXPECT_EQ(p.config.ConfigInstrumentDir, "");
  EXPECT_EQ(p.config.ConfigModuleDir, "");
  EXPECT_EQ(p.SongDirectory, "");
  EXPECT_EQ(p.InstrumentDirectory, "");
  EXPECT_EQ(p.ModuleDirectory, "");
}

TEST_F(Config, ThreeLinesGiveTheThreeDirectories) {
  WriteFile("KLAR.cfg", "songs\r\n/home/me/ins\r\nmods/amiga\r\n");
  ReadConfig(p);
  EXPECT_EQ(p.config.ConfigSongDir, "songs");
  EXPECT_EQ(p.config.ConfigInstrumentDir, "/home/me/ins");
  EXPECT_EQ(p.config.ConfigModuleDir, "mods/amiga");
  EXPECT_EQ(p.SongDirectory, "songs");
  EXPECT_EQ(p.InstrumentDirectory, "/home/me/ins");
  EXPECT_EQ(p.ModuleDirectory, "mods/amiga");
}

TEST_F(Config, OneLineSetsOnlyTheSongDirectoryAndTheNameIgnoresCase) {
  WriteFile("klar.cfg", "only songs");  // no line end at all
  ReadConfig(p);
  EXPECT_EQ(p.config.ConfigSongDir, "only songs");
  EXPECT_EQ(p.config.ConfigInstrumentDir, "");
  EXPECT_EQ(p.config.ConfigModuleDir, "");
}

TEST_F(Config, LongLinesGiveTheirFirst50Characters) {
  // Ten characters over the limit, while the second line has exactly 50 and must come through
  // whole.
  const std::string sixty(60, 'a');
  WriteFile("Klar.CFG", sixty + "\r\n" + std::string(50, 'b') + "\nshort\n");
  ReadConfig(p);
  EXPECT_EQ(p.config.ConfigSongDir, std::string(50, 'a'));
  EXPECT_EQ(p.config.ConfigInstrumentDir, std::string(50, 'b'));
  EXPECT_EQ(p.config.ConfigModuleDir, "short");  // the rest of a long line is skipped
}

TEST_F(Config, StartUpReadsTheFileOfTheStartDirectory) {
  WriteFile("KLAR.cfg", "s\r\ni\r\nm\r\n");
  // Start-up shows the credits, which wait for a key.
  platform.Type("\r");
  ASSERT_TRUE(StartUp(p, {}, terminal));
  EXPECT_EQ(p.SongDirectory, "s");
  EXPECT_EQ(p.InstrumentDirectory, "i");
  EXPECT_EQ(p.ModuleDirectory, "m");
}

TEST_F(Config, SaveWritesIntoTheStartDirectoryAndResetsTheWorkingDirectories) {
  // Set by hand because StartUp, which normally fills it, is not run here. The current directory
  // then moves away, so the two differ and the save must pick this one.
  p.StartDirectory = std::filesystem::current_path().string();
  std::filesystem::create_directory("away");
  std::filesystem::current_path("away");
  // The empty middle entry has to be written as an empty line, or "mods" would move up and be read
  // back as the instrument directory.
  p.config = {"songs", "", "mods"};
  p.SongDirectory = "/where/a/load/went";
  ASSERT_TRUE(SaveConfig(p));
  EXPECT_EQ(ReadFile(Directory() / "KLAR.cfg"), "songs\r\n\r\nmods\r\n");
  EXPECT_FALSE(std::filesystem::exists("KLAR.cfg"));
  EXPECT_EQ(p.SongDirectory, "songs");
  EXPECT_EQ(p.ModuleDirectory, "mods");

  // A file under another case is the same one: it is replaced, not doubled.
  std::filesystem::remove(Directory() / "KLAR.cfg");
  WriteFile(Directory() / "klar.cfg", "old\n");
  ASSERT_TRUE(SaveConfig(p));
  EXPECT_EQ(ReadFile(Directory() / "klar.cfg"), "songs\r\n\r\nmods\r\n");
  EXPECT_FALSE(std::filesystem::exists(Directory() / "KLAR.cfg"));
}

TEST_F(Config, SaveIntoAMissingDirectoryFails) {
  // The directory is never created, so there is nowhere to put the file.
  p.StartDirectory = (Directory() / "gone").string();
  EXPECT_FALSE(SaveConfig(p));
}

}  // namespace
}  // namespace klar
