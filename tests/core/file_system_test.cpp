/*
 * Runs the file layer against real temporary directories, from matching name masks and replacing a
 * file to searching directories and splitting text into lines. The replacement tests share a
 * fixture whose file system can be told to stop after so many bytes or to fail at the finish or
 * the rename. Data reaches the target either in one SafeWriteFile call or through a
 * SafeFileWriter, which goes through Open, Write, WriteAt and Commit in that order. The checks
 * look at the target's bytes and often also at the names in the directory, since a forgotten
 * temporary would show there.
 */
#include "core/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "support/file_fixtures.h"

namespace klar {
namespace {

using testing::FaultyFileSystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// A mask has to cover the whole name. A star may stand for nothing, so "*.kla" takes ".kla", while
// a question mark needs exactly one character: in "sng.mod" it uses up the n and the mask's own n
// then meets g. "*.*" also takes a name without a dot, so its dot is not matched literally.
TEST(MaskMatches, WildcardsAndCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.kla", "song.kla", true},
      {"*.kla", "SONG.KLA", true},
      {"*.KLA", "Song.kla", true},
      {"*.kla", "song.klax", false},
      {"*.kla", "song", false},
      {"*.kla", ".kla", true},
      {"s?ng.*", "sung.mod", true},
      {"s?ng.*", "sng.mod", false},
      {"*", "anything", true},
      {"*.*", "no_dot", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"KLAR.cfg", "klar.CFG", true},
      {"?", "", false},
      {"", "", true},
      {"*x", "xxxxxxxxxxxxxxxxxxxxxxy", false},
  };
  // Two rows need the matcher to go back and try again. In "aXbYbZc" more than one b can end the
  // first star's run, and "*x" has to fail even though every character before the final y would
  // satisfy the x.
  for (const Case& c : cases)
    EXPECT_EQ(MaskMatches(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

// Old and new contents differ in both length and byte value, so a mixed, shortened or
// half-replaced file can equal neither of them.
struct SafeWrite : ::testing::Test {
  // Declared before target because members are initialised in declaration order and target is
  // built from dir.
  TempDir dir;
  FaultyFileSystem files;
  std::string target = dir.File("song.kla");
  const std::vector<uint8_t> old_bytes = std::vector<uint8_t>(5000, 0xAB);
  const std::vector<uint8_t> new_bytes = std::vector<uint8_t>(40000, 0x5C);

  // The new bytes as a streaming writer sends them: a placeholder header, the body in small
  // pieces, then the real header once the rest is known.
  bool Stream(std::string& error) {
    // Local to this function, so each early return below destroys the writer without a Commit and
    // the temporary is abandoned.
    SafeFileWriter file(files);
    // The real first four bytes are 0x5C, not zero, so a header rewrite that did nothing would
    // make the finished file differ from new_bytes.
    const std::vector<uint8_t> blank(4, 0);
    const std::span<const uint8_t> bytes(new_bytes);
    if (!file.Open(target, error) || !file.Write(blank, error)) return false;
    // The body is 39996 bytes: 39 pieces of 1000 and a last one of 996. The min keeps that last
    // subspan inside the data, where a longer count would be undefined behaviour.
    for (std::size_t at = 4; at < bytes.size(); at += 1000)
      if (!file.Write(bytes.subspan(at, std::min<std::size_t>(1000, bytes.size() - at)), error))
        return false;
    // Commit comes last and is reached only if the rewrite succeeded, so a file with the blank
    // header never takes the target's place.
    return file.WriteAt(0, bytes.first(4), error) && file.Commit(error);
  }
};

TEST_F(SafeWrite, ReplacesTheOldFileAndLeavesNoTemporary) {
  WriteAll(target, old_bytes);
  std::string error;
  ASSERT_TRUE(SafeWriteFile(files, target, new_bytes, error)) << error;
  EXPECT_EQ(ReadAll(target), new_bytes);
  // Comparing the full list of names, not just looking for the target, is what catches a temporary
  // left behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.kla"});
}

// The first write has no old file to take a mode from. The second one replaces a file set to 0640,
// and the new contents must not bring along a mode of their own.
TEST_F(SafeWrite, CreatesANewFileWithTheOldFilesPermissions) {
  std::string error;
  ASSERT_TRUE(SafeWriteFile(files, target, old_bytes, error)) << error;
  EXPECT_EQ(ReadAll(target), old_bytes);
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(SafeWriteFile(files, target, new_bytes, error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // st_mode also holds the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SafeWrite, AStreamShowsOnlyWhenCommitted) {
  WriteAll(target, old_bytes);
  std::string error;
  {
    // The inner scope ends the writer's life before the checks that follow, as its destructor is
    // what removes the temporary.
    SafeFileWriter file(files);
    ASSERT_TRUE(file.Open(target, error)) << error;
    ASSERT_TRUE(file.Write(new_bytes, error)) << error;
    ASSERT_TRUE(file.WriteAt(0, std::vector<uint8_t>{1, 2}, error)) << error;
    // All the new bytes and the patch have been accepted by now, yet the target still reads as
    // before, because they went to the temporary.
    EXPECT_EQ(ReadAll(target), old_bytes);
    EXPECT_EQ(dir.Names().size(), 2u);  // the temporary beside it
    // Dropped without Commit: abandoned.
  }
  EXPECT_EQ(ReadAll(target), old_bytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.kla"});

  // The same target is written again, this time with a Commit, which shows that an abandoned
  // stream does not block the next one.
  ASSERT_TRUE(Stream(error)) << error;
  EXPECT_EQ(ReadAll(target), new_bytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.kla"});
}

// Every fault is tried against both ways of writing, which gives ten cases, and each must report
// an error and leave the directory as it was.
TEST_F(SafeWrite, AnyFailureLeavesTheOldFileByteForByte) {
  struct Fault {
    const char* what;
    // The data is 40000 bytes, so 39999 stops one byte short. The largest size_t stands for no
    // limit, leaving the finish or the rename as the sole cause of failure.
    std::size_t write_limit;
    bool fail_finish, fail_rename;
  } faults[] = {
      {"nothing written", 0, false, false},
      {"part-way", 20000, false, false},
      {"last byte", 39999, false, false},
      {"flush", static_cast<std::size_t>(-1), true, false},
      {"rename", static_cast<std::size_t>(-1), false, true},
  };
  for (const bool streamed : {false, true}) {
    for (const Fault& fault : faults) {
      const std::string what = std::string(fault.what) + (streamed ? ", streamed" : "");
      // Written afresh for each case, so damage done by one fault cannot spill over into the next.
      WriteAll(target, old_bytes);
      // All three settings are assigned in every round, as the fixture keeps its file system for
      // the whole test.
      files.write_limit = fault.write_limit;
      files.fail_finish = fault.fail_finish;
      files.fail_rename = fault.fail_rename;
      std::string error;
      EXPECT_FALSE(streamed ? Stream(error) : SafeWriteFile(files, target, new_bytes, error))
          << what;
      // The string is new in each round, so a text found here comes from this failure.
      EXPECT_FALSE(error.empty()) << what;
      EXPECT_EQ(ReadAll(target), old_bytes) << what;
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.kla"}) << what;
    }
  }
  // The header rewrite is the last write of a stream: failing there fails it all.
  files.write_limit = new_bytes.size();
  // The last round left fail_rename set. It has to be cleared, or the rename would fail the stream
  // and hide whether the header rewrite did. The blank header and the body together use up the
  // 40000 bytes, and the four rewritten bytes go beyond them.
  files.fail_finish = files.fail_rename = false;
  std::string error;
  EXPECT_FALSE(Stream(error));
  EXPECT_EQ(ReadAll(target), old_bytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.kla"});
}

// Renaming a new file over the link's own name would turn the link into a regular file and leave
// the real song old, so the path has to be followed first.
TEST_F(SafeWrite, ALinkStaysALinkAndItsTargetIsReplaced) {
  std::filesystem::create_directory(dir.File("real"));
  WriteAll(dir.File("real/song.kla"), old_bytes);
  // A relative link is resolved from the directory that holds it, not from the current one.
  std::filesystem::create_symlink("real/song.kla", target);
  std::string error;
  ASSERT_TRUE(SafeWriteFile(files, target, new_bytes, error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(target));
  // Read by its real path, so the check does not depend on the link.
  EXPECT_EQ(ReadAll(dir.File("real/song.kla")), new_bytes);
}

TEST_F(SafeWrite, RefusesWhatCannotBeReplacedSafely) {
  std::filesystem::create_directory(dir.File("sub"));
  // A pipe of our own stands for the devices: a test run as root that got this wrong would
  // replace /dev/null.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  // Each message is only a part of the error text, which may also name the path.
  const struct Case {
    std::string path;
    const char* message;
  } cases[] = {
      {dir.File("sub"), "is a directory"},
      {dir.File("pipe"), "is not a regular file"},
      {dir.File("missing/song.kla"), "cannot create a file in"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(SafeWriteFile(files, c.path, new_bytes, error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
  }
  auto names = dir.Names();
  // Sorted so that the comparison does not depend on the order in which the directory is listed.
  std::sort(names.begin(), names.end());
  // Also shows that the "missing" directory was not created on the way and that no refused write
  // left a temporary.
  EXPECT_EQ(names, (std::vector<std::string>{"pipe", "sub"}));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe")));
  // A temporary belonging to the write aimed at the directory itself could have ended up inside
  // it.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("sub")));
}

TEST(Files, ReadSizeExistsDelete) {
  TempDir dir;
  RealFileSystem files;
  const std::string path = dir.File("data.bin");
  WriteAll(path, {1, 2, 3, 4, 5});
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(files.ReadFile(path, bytes, error));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // The last argument caps the bytes read, here 2 of 5. The vector still holds the five from
  // before, so this also shows that a read replaces its contents and does not append.
  ASSERT_TRUE(files.ReadFile(path, bytes, error, 2));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2}));
  uint64_t size = 0;
  ASSERT_TRUE(files.FileSize(path, size, error));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(files.FileExists(path));
  EXPECT_FALSE(files.FileExists(dir.Path() + "/none"));
  ASSERT_TRUE(files.DeleteFile(path, error));
  EXPECT_FALSE(files.FileExists(path));
  // Deleting a file that is already gone counts as a failure, not as done.
  EXPECT_FALSE(files.DeleteFile(path, error));
  EXPECT_FALSE(files.ReadFile(path, bytes, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(files.ReadFile(dir.Path(), bytes, error));  // a directory is not a file
}

// Entries are picked by kind first, then by mask: "x.kla" is a directory and so never appears
// among the files, whatever its name.
TEST(Directories, SearchSeparatesSubdirectoriesFromFiles) {
  TempDir dir;
  RealFileSystem files;
  std::filesystem::create_directory(dir.File("Songs"));
  std::filesystem::create_directory(dir.File("x.kla"));  // a directory, even with that name
  std::filesystem::create_directory(dir.File(".hidden"));
  WriteAll(dir.File("b.KLA"), std::vector<uint8_t>(7, 0));
  WriteAll(dir.File("a.kla"), std::vector<uint8_t>(3, 0));
  WriteAll(dir.File("c.mod"), {});
  WriteAll(dir.File(".d.kla"), {});

  std::vector<DirectoryEntry> entries;
  std::string error;
  // ".d.kla" fits the mask but is hidden by its leading dot. The result is sorted by name,
  // although "b.KLA" was created first.
  ASSERT_TRUE(files.Search(dir.Path(), "*.kla", SearchSelection::kFiles, entries, error));
  EXPECT_EQ(entries,
            (std::vector<DirectoryEntry>{{"a.kla", 3, false, false}, {"b.KLA", 7, false, false}}));
  // The parent entry comes first and is the one name with a leading dot that is listed, while
  // ".hidden" is not. Directories report size 0.
  ASSERT_TRUE(files.Search(dir.Path(), "*", SearchSelection::kSubdirectories, entries, error));
  EXPECT_EQ(entries,
            (std::vector<DirectoryEntry>{
                {"..", 0, true, false}, {"Songs", 0, true, false}, {"x.kla", 0, true, false}}));
  // A missing directory is an error, to be told apart from one where nothing matches.
  EXPECT_FALSE(files.Search(dir.File("none"), "*", SearchSelection::kFiles, entries, error));
}

TEST(Directories, ChangeCurrentAndExpand) {
  TempDir dir;
  RealFileSystem files;
  std::filesystem::create_directory(dir.File("sub"));
  // The current directory belongs to the whole process, so it is kept here and put back at the end
  // for the tests that run later.
  const std::string before = files.CurrentDirectory();
  std::string error;
  ASSERT_TRUE(files.ChangeDirectory(dir.File("sub"), error)) << error;
  // The temporary path may itself run through links, and the current directory is reported with
  // those resolved.
  const std::string canonical = std::filesystem::canonical(dir.File("sub")).string();
  EXPECT_EQ(files.CurrentDirectory(), canonical);
  EXPECT_EQ(files.ExpandName("song.kla"), canonical + "/song.kla");
  // Up to the parent, back into sub, and the single dot dropped. Neither this file nor song.kla
  // exists, so expanding a name does not need the file.
  EXPECT_EQ(files.ExpandName("../sub/./x.mod"), canonical + "/x.mod");
  EXPECT_EQ(files.ExpandName(".."), std::filesystem::canonical(dir.Path()).string());
  EXPECT_FALSE(files.ChangeDirectory(dir.File("none"), error));
  // A refused change leaves the current directory where it was.
  EXPECT_EQ(files.CurrentDirectory(), canonical);
  ASSERT_TRUE(files.ChangeDirectory(before, error));
}

TEST(TextFiles, LinesAreCutAndWrittenWithCrLf) {
  // Holds both kinds of line end, a line over the limit of 50, an empty line and a last line
  // without an end.
  const std::string text = "C:\\SONGS\r\n" + std::string(60, 'x') + "\r\n\nlast";
  const auto lines =
      SplitTextLines(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(lines, (std::vector<std::string>{"C:\\SONGS", std::string(50, 'x'), "", "last"}));
  // Each line gets its own CR LF, the last and the empty one included, so two lines give five
  // bytes here.
  const auto bytes = JoinTextLines({"a", ""});
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a\r\n\r\n");
  EXPECT_TRUE(SplitTextLines({}).empty());  // a missing line is the caller's empty text
}

}  // namespace
}  // namespace klar
