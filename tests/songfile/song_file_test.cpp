/*
 * Checks how songs are turned into bytes and back, in memory and through files. Songs with known
 * values go through SerializeSong and ParseSong, while files of the older versions are built byte
 * by byte from the offsets in kLayouts. Other tests feed in damaged files, which must be refused
 * without touching the song, and out-of-range values, which must be brought into range. The save
 * tests also need a disk, real or failing, and check what is left in the directory.
 */
#include "songfile/song_file.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace klar {
namespace {

using testing::CellAt;
using testing::FaultyFileSystem;
using testing::FileBytes;
using testing::FreshSong;
using testing::kLayouts;
using testing::ReadAll;
using testing::SongFileBytes;
using testing::TempDir;
using testing::VersionLayout;
using testing::WriteAll;

// Works only while kLayouts is sorted by version, starting at 1 with no gaps; the index is not
// checked.
const VersionLayout& Layout(int version) {
  return kLayouts[version - 1];
}

struct SongFile : FreshSong {
  // A song that uses every stored field with values that tell the fields apart.
  void FillEveryField() {
    while (song.PatternCount < 3) ASSERT_TRUE(AllocatePattern(song, budget));
    // The largest value is 31 * 7 + 14 = 231, so nothing wraps in a byte, and the same offset b
    // differs from one instrument to the next.
    for (int i = 1; i <= kInstrumentCount; ++i)
      for (int b = 0; b < 15; ++b) song.InstrumentAt(i)[b] = static_cast<uint8_t>(i * 7 + b);
    // i % 17 runs through the lengths 0 to 16, from an empty name to a full one.
    for (int i = 0; i < kInstrumentCount; ++i) {
      song.InstrumentNames[i].length = static_cast<uint8_t>(i % 17);
      for (int c = 0; c < 16; ++c)
        song.InstrumentNames[i].chars[c] = static_cast<char>('A' + (i + c) % 26);
    }
    for (int k = 0; k < kOrderLength; ++k) song.OrderList[k] = static_cast<uint8_t>(k % 3);
    song.SongLength = 77;
    song.RestartPosition = 5;
    song.CallsPerSecond = 60;
    // The two arrays run in opposite directions and differ at all 256 positions, so swapping them
    // on save or load would show.
    for (int p = 0; p < 256; ++p) {
      song.Arpeggios.notes[p] = static_cast<uint8_t>(p);
      song.Arpeggios.commands[p] = static_cast<uint8_t>(255 - p);
    }
    // The moduli keep each field inside its valid range (note 0 to 96, instrument 0 to 31, the
    // rest 0 to 15), so the limits applied on loading change nothing and the cells can be compared
    // exactly.
    for (int slot = 0; slot < 3; ++slot)
      for (int c = 0; c < kRows * kChannels; ++c)
        song.PatternTable[slot]->cells[c] = {
            static_cast<uint8_t>((c + slot) % 97), static_cast<uint8_t>(c % 32),
            static_cast<uint8_t>(c % 16), static_cast<uint8_t>((c / 16) % 16),
            static_cast<uint8_t>((c / 3) % 16)};
  }
};

TEST_F(SongFile, VersionSixRoundTripKeepsEveryStoredField) {
  // A failed ASSERT inside the helper returns only from the helper; the size check below then
  // stops the test if patterns are missing.
  FillEveryField();
  const std::vector<uint8_t> bytes = SerializeSong(song);
  ASSERT_EQ(bytes.size(), 10252u);  // 1612 + 3 x 2880
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KlAr");
  EXPECT_EQ(bytes[4], 6);
  // InstrumentAt counts from 1 but InstrumentNames from 0. This is the last byte of the first
  // 15-byte record; the next line reads the length byte of the second 17-byte name.
  EXPECT_EQ(bytes[5 + 14], song.InstrumentAt(1)[14]);
  EXPECT_EQ(bytes[470 + 17], song.InstrumentNames[1].length);
  EXPECT_EQ(bytes[1094], 3);
  EXPECT_EQ(bytes[1096], 77);
  EXPECT_EQ(bytes[1098], 60);
  EXPECT_EQ(bytes[1100 + 9], 9);        // note array first
  EXPECT_EQ(bytes[1356 + 9], 255 - 9);  // then the command array
  // One pattern (2880), one row (45) and one channel (5) past the first cell, so an error in any
  // of the three strides shows.
  EXPECT_EQ(bytes[1612 + 2880 + 45 + 5], song.PatternTable[1]->At(1, 1).note);

  Song loaded;
  ASSERT_TRUE(ParseSong(bytes, loaded, budget, error)) << error;
  EXPECT_TRUE(SongInvariantsHold(loaded));
  EXPECT_EQ(loaded.InstrumentTable, song.InstrumentTable);
  // The name area runs from 470 to 966, 496 bytes: 29 names of 17 bytes make 493, and the last 3
  // hold only the start of name 30.
  for (int i = 0; i < 29; ++i) EXPECT_EQ(loaded.InstrumentNames[i], song.InstrumentNames[i]);
  EXPECT_EQ(loaded.OrderList, song.OrderList);
  EXPECT_EQ(loaded.PatternCount, 3);
  EXPECT_EQ(loaded.SongLength, 77);
  EXPECT_EQ(loaded.RestartPosition, 5);
  EXPECT_EQ(loaded.CallsPerSecond, 60);
  // Bpm has no place in the file; it is worked out from the calls per second, 60 * 5 / 2 = 150.
  EXPECT_EQ(loaded.Bpm, 150);
  EXPECT_EQ(loaded.Arpeggios, song.Arpeggios);
  for (int slot = 0; slot < 3; ++slot)
    EXPECT_EQ(*loaded.PatternTable[slot], *song.PatternTable[slot]);
  EXPECT_EQ(loaded.EditBuffer, *song.PatternTable[0]);
  // Writing the loaded song again also covers the three stored bytes of name 30, which the name
  // loop leaves out.
  EXPECT_EQ(SerializeSong(loaded), bytes);
}

TEST_F(SongFile, NamesThirtyAndThirtyOneAfterLoad) {
  for (int i = 29; i < 31; ++i) {
    song.InstrumentNames[i].length = 12;
    for (char& c : song.InstrumentNames[i].chars) c = 'Z';
  }
  Song loaded;
  ASSERT_TRUE(ParseSong(SerializeSong(song), loaded, budget, error)) << error;
  // Of name 30 the file holds the length byte and two characters. The length comes back as 12 even
  // so, with the other 14 characters blank; name 31 is not stored and comes back as a default one.
  EXPECT_EQ(loaded.InstrumentNames[29].length, 12);
  EXPECT_EQ(std::string(loaded.InstrumentNames[29].chars.data(), 16), "ZZ" + std::string(14, ' '));
  EXPECT_EQ(loaded.InstrumentNames[30], InstrumentName{});
}

TEST_F(SongFile, Bpm126ComesBackAs125) {
  song.Bpm = 126;
  // 126 * 2 / 5 is 50 in whole numbers, and 50 * 5 / 2 gives 125 on loading. Speed is not stored
  // either and returns to 6.
  song.CallsPerSecond = static_cast<uint16_t>(song.Bpm * 2 / 5);  // as the tempo display sets it
  song.Speed = 3;
  Song loaded;
  ASSERT_TRUE(ParseSong(SerializeSong(song), loaded, budget, error)) << error;
  EXPECT_EQ(loaded.CallsPerSecond, 50);
  EXPECT_EQ(loaded.Bpm, 125);
  EXPECT_EQ(loaded.Speed, 6);
}

TEST_F(SongFile, SaveWritesTheEditBufferBack) {
  song.EditBuffer.At(2, 3).note = 40;
  TempDir dir;
  RealFileSystem files;
  ASSERT_TRUE(SaveSongFile(files, dir.File("a.kla"), song, error)) << error;
  // Saving changes the song too: the edit buffer goes into its pattern slot before the bytes are
  // written.
  EXPECT_EQ(song.PatternTable[0]->At(2, 3).note, 40);
  const auto bytes = ReadAll(dir.File("a.kla"));
  ASSERT_EQ(bytes.size(), 1612u + 2880u);
  EXPECT_EQ(bytes[1612 + 2 * 45 + 3 * 5], 40);
}

// Each older version: a marker in every field at the offset its layout gives, and a note
// that must come back shifted.
TEST_F(SongFile, EveryVersionReadsItsLayoutAndShiftsNotes) {
  for (const VersionLayout& layout : kLayouts) {
    SCOPED_TRACE("version " + std::to_string(layout.version));
    FileBytes file = SongFileBytes(layout, 2, 9, 40);
    for (int i = 0; i < kInstrumentCount; ++i)
      for (std::size_t b = 0; b < layout.instrument_record; ++b)
        file.Put(5 + i * layout.instrument_record + b, static_cast<uint8_t>(0x80 + i + b));
    file.Put(layout.names_at, 5).PutText(layout.names_at + 1, "Piano");
    // Name 30 starts at 29 * 17 = 493 with its length, so 495 is the last byte of the name area.
    file.Put(layout.names_at + 495, 'Q');  // second character of name 30
    file.Put(layout.order_at, 1).Put(layout.order_at + 127, 1);
    file.Put(layout.count_at + 3, 4);  // RestartPosition
    // An offset of 0 means that the version stores no arpeggios; the loaded table must then be
    // zero.
    if (layout.arpeggios_at)
      file.Put(layout.arpeggios_at + 1, 12).Put(layout.arpeggios_at + 256 + 1, 255);
    if (layout.version == 1)
      for (std::size_t at = 970; at < 1097; ++at) file.Put(at, 0xEE);  // skipped bytes
    file.Put(CellAt(layout, 0, 0, 0), 13).Put(CellAt(layout, 0, 0, 0) + 1, 2);
    // Note 0 means no note and must stay 0; adding the shift would turn empty cells into notes.
    // This is also the last cell of the file.
    file.Put(CellAt(layout, 1, 63, 8), 0).Put(CellAt(layout, 1, 63, 8) + 1, 5);  // no note
    file.Put(CellAt(layout, 1, 63, 8) + 2, 3);
    file.Put(CellAt(layout, 1, 10, 4), 96);  // shifted past the top

    Song loaded;
    ASSERT_TRUE(ParseSong(file.Bytes(), loaded, budget, error)) << error;
    EXPECT_TRUE(SongInvariantsHold(loaded));
    for (int i = 1; i <= kInstrumentCount; ++i) {
      const Instrument& instrument = loaded.InstrumentAt(i);
      for (std::size_t b = 0; b < layout.instrument_record; ++b)
        EXPECT_EQ(instrument[b], 0x80 + (i - 1) + b);
      // The shorter records fill only the first 11 of 15 bytes, and the rest must be zero.
      if (layout.instrument_record == 11) {
        for (std::size_t b = 11; b < 15; ++b) EXPECT_EQ(instrument[b], 0);
      }
    }
    EXPECT_EQ(loaded.InstrumentNames[0].Text(), "Piano");
    EXPECT_EQ(loaded.InstrumentNames[29].chars[1], 'Q');
    EXPECT_EQ(loaded.OrderList[0], 1);
    EXPECT_EQ(loaded.OrderList[127], 1);
    EXPECT_EQ(loaded.PatternCount, 2);
    EXPECT_EQ(loaded.SongLength, 9);
    EXPECT_EQ(loaded.RestartPosition, 4);
    EXPECT_EQ(loaded.CallsPerSecond, 40);
    EXPECT_EQ(loaded.Bpm, 100);
    EXPECT_EQ(loaded.Arpeggios.notes[1], layout.arpeggios_at ? 12 : 0);
    EXPECT_EQ(loaded.Arpeggios.commands[1], layout.arpeggios_at ? 255 : 0);
    EXPECT_EQ(loaded.PatternTable[0]->At(0, 0),
              (PatternCell{static_cast<uint8_t>(13 + layout.note_shift), 2, 0, 0, 0}));
    EXPECT_EQ(loaded.PatternTable[1]->At(63, 8), (PatternCell{0, 5, 3, 0, 0}));
    EXPECT_EQ(loaded.PatternTable[1]->At(10, 4).note, 96);
    EXPECT_EQ(loaded.EditBuffer, *loaded.PatternTable[0]);
  }
}

TEST_F(SongFile, NoteShiftExamples) {
  // C-1 becomes C-3 in version 2, C-2 in version 4 and stays in version 6.
  for (auto [version, expected] : {std::pair{2, 37}, std::pair{4, 25}, std::pair{6, 13}}) {
    // The shifts are 24, 12 and 0, so the stored 13 becomes 37, 25 and 13.
    FileBytes file = SongFileBytes(Layout(version), 1);
    file.Put(CellAt(Layout(version), 0, 5, 5), 13);
    Song loaded;
    ASSERT_TRUE(ParseSong(file.Bytes(), loaded, budget, error)) << error;
    EXPECT_EQ(loaded.PatternTable[0]->At(5, 5).note, expected) << version;
  }
}

TEST_F(SongFile, DamagedFilesAreRefusedAndTheSongStaysAsItWas) {
  song.EditBuffer.At(1, 1).note = 50;
  song.OrderList[3] = 7;
  // Bpm is not among the stored bytes, so the comparison with before cannot notice a change to it;
  // it is checked separately below.
  song.Bpm = 140;
  const std::vector<uint8_t> before = SerializeSong(song);
  FileBytes v6 = SongFileBytes(Layout(6), 2);
  // Takes the file by value, so changing one byte for a case leaves v6 as it was for the next.
  auto with = [](FileBytes file, std::size_t at, uint8_t value) { return file.Put(at, value); };
  // A file needs its signature and a version byte before it counts as a song file at all, which is
  // why the bare signature gets the first message. PatternCount is a low-byte-first word limited
  // to 1 to 64: setting byte 1095 to 1 makes it 258, which a reader of the low byte alone would
  // take for 2.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "Not a song file!"},
      {"magic only", v6.Cut(4).Bytes(), "Not a song file!"},
      {"magic case", with(v6, 1, 'L').Bytes(), "Not a song file!"},
      {"compressed form", FileBytes().PutText(0, "CKLA").Put(4, 3).Bytes(), "Not a song file!"},
      {"version 0", with(v6, 4, 0).Bytes(), "Unknown song file version!"},
      {"version 7", with(v6, 4, 7).Bytes(), "Unknown song file version!"},
      {"no header", v6.Cut(1000).Bytes(), "Damaged song file!"},
      {"header cut in the arpeggios", v6.Cut(1611).Bytes(), "Damaged song file!"},
      {"last pattern one byte short", v6.Cut(1612 + 2 * 2880 - 1).Bytes(), "Damaged song file!"},
      {"PatternCount 0", with(v6, 1094, 0).Bytes(), "Damaged song file!"},
      {"PatternCount 65", with(v6, 1094, 65).Bytes(), "Damaged song file!"},
      {"PatternCount 256+2", with(v6, 1095, 1).Bytes(), "Damaged song file!"},
      {"version 1 header cut", SongFileBytes(Layout(1), 1).Cut(1102).Bytes(), "Damaged song file!"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(ParseSong(c.bytes, song, budget, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    EXPECT_EQ(SerializeSong(song), before) << c.what;
    EXPECT_EQ(song.EditBuffer.At(1, 1).note, 50) << c.what;
    EXPECT_EQ(song.Bpm, 140) << c.what;
  }
}

TEST_F(SongFile, ValuesOutsideTheModelAreLimited) {
  const VersionLayout& v6 = Layout(6);
  struct Case {
    const char* what;
    std::size_t at;
    uint8_t value;
  } cases[] = {
      {"song length 0", v6.count_at + 2, 0},
      {"song length 200", v6.count_at + 2, 200},
      {"restart 200", v6.count_at + 3, 200},
      {"order entry 64", v6.order_at + 3, 64},
      {"order entry 255", v6.order_at + 127, 255},
      {"name length 40", v6.names_at + 17, 40},
      {"note 97", CellAt(v6, 0, 1, 0), 97},
      {"note 255", CellAt(v6, 0, 1, 1), 255},
      {"instrument 32", CellAt(v6, 0, 2, 0) + 1, 32},
      {"command 16", CellAt(v6, 0, 3, 0) + 2, 16},
      {"digit x 16", CellAt(v6, 0, 4, 0) + 3, 16},
      {"digit y 200", CellAt(v6, 0, 4, 1) + 4, 200},
      {"calls per second 0", v6.count_at + 4, 0},
      {"calls per second 255", v6.count_at + 4, 255},
  };
  FileBytes file = SongFileBytes(v6, 1);
  file.Put(CellAt(v6, 0, 3, 0) + 3, 7);  // the digits of a dropped command go with it
  file.Put(CellAt(v6, 0, 4, 0) + 4, 9);
  for (const Case& c : cases) {
    // A fresh copy per case, so that one bad value cannot hide behind another.
    FileBytes one = file;
    one.Put(c.at, c.value);
    Song loaded;
    ASSERT_TRUE(ParseSong(one.Bytes(), loaded, budget, error)) << c.what << ": " << error;
    EXPECT_TRUE(SongInvariantsHold(loaded)) << c.what;
  }
  // The limits themselves.
  file.Put(v6.count_at + 2, 200).Put(v6.count_at + 3, 200).Put(v6.order_at + 3, 64);
  file.Put(v6.names_at + 17, 40).Put(CellAt(v6, 0, 1, 0), 97).Put(CellAt(v6, 0, 2, 0) + 1, 32);
  file.Put(CellAt(v6, 0, 3, 0) + 2, 16).Put(CellAt(v6, 0, 4, 0) + 3, 16);
  // 1000 calls would mean a Bpm of 2500. The tempo stops at 255, and the calls follow it back: 255
  // * 2 / 5 = 102.
  file.PutWord(v6.count_at + 4, 1000);
  Song loaded;
  ASSERT_TRUE(ParseSong(file.Bytes(), loaded, budget, error)) << error;
  EXPECT_EQ(loaded.SongLength, 128);
  EXPECT_EQ(loaded.RestartPosition, 127);
  EXPECT_EQ(loaded.OrderList[3], 63);
  EXPECT_EQ(loaded.InstrumentNames[1].length, 16);
  EXPECT_EQ(loaded.PatternTable[0]->At(1, 0).note, 96);
  EXPECT_EQ(loaded.PatternTable[0]->At(2, 0).instrument, 0);
  // A bad command empties its digits as well, so the stored 7 is gone; a bad digit is only cut to
  // 15 and leaves its neighbour, 9, alone.
  EXPECT_EQ(loaded.PatternTable[0]->At(3, 0), PatternCell{});
  EXPECT_EQ(loaded.PatternTable[0]->At(4, 0), (PatternCell{0, 0, 0, 15, 9}));
  EXPECT_EQ(loaded.CallsPerSecond, 102);
  EXPECT_EQ(loaded.Bpm, 255);
  // The lower ends: length 0 becomes 1, and 3 calls, which would give a Bpm of 7, end at 50.
  file.Put(v6.count_at + 2, 0).PutWord(v6.count_at + 4, 3);
  ASSERT_TRUE(ParseSong(file.Bytes(), loaded, budget, error)) << error;
  EXPECT_EQ(loaded.SongLength, 1);
  EXPECT_EQ(loaded.Bpm, 50);
}

TEST_F(SongFile, LoadKeepsTheEditorPositionAndResetsTheRest) {
  song.CurrentInstrument = 9;
  song.CurrentChannel = 4;
  song.CursorColumn = 27;
  song.CurrentRow = 30;
  song.InstrumentAt(3)[0] = 0x0E;
  song.Arpeggios.notes[7] = 3;
  // Moves to a second pattern, so that the load has a current pattern to reset and a slot to free.
  ASSERT_TRUE(NextPatternByNumber(song, budget));
  FileBytes file = SongFileBytes(Layout(3), 1);  // no arpeggios in the file
  ASSERT_TRUE(ParseSong(file.Bytes(), song, budget, error)) << error;
  EXPECT_EQ(song.CurrentInstrument, 9);
  EXPECT_EQ(song.CurrentChannel, 4);
  EXPECT_EQ(song.CursorColumn, 27);
  EXPECT_EQ(song.CurrentRow, 0);
  EXPECT_EQ(song.CurrentPattern, 0);
  EXPECT_EQ(song.PatternCount, 1);
  EXPECT_FALSE(song.PatternTable[1]);
  EXPECT_EQ(song.Arpeggios, ArpeggioTable{});
  EXPECT_EQ(song.InstrumentNames[30], InstrumentName{});
  EXPECT_TRUE(SongInvariantsHold(song));
}

TEST_F(SongFile, OutOfMemoryWhileReadingPatternsLeavesTheSong) {
  FileBytes file = SongFileBytes(Layout(6), 10);
  MemoryBudget small;
  // Room for half of the file's ten patterns, so the reading fails partway; patterns already read
  // must not have reached the song.
  small.limit_bytes = 5 * kPatternBytes;
  song.OrderList[0] = 9;
  EXPECT_FALSE(ParseSong(file.Bytes(), song, small, error));
  EXPECT_EQ(error, "Out of Memory!");
  EXPECT_EQ(song.OrderList[0], 9);
  EXPECT_EQ(song.PatternCount, 1);
}

TEST_F(SongFile, AFailedSaveLeavesTheOldFileAndAFailedLoadTheSong) {
  TempDir dir;
  FaultyFileSystem files;
  const std::string path = dir.File("tune.kla");
  ASSERT_TRUE(SaveSongFile(files, path, song, error)) << error;
  const std::vector<uint8_t> old_file = ReadAll(path);

  while (song.PatternCount < 5) ASSERT_TRUE(AllocatePattern(song, budget));
  song.PatternTable[4]->At(0, 0).note = 1;
  // Five patterns need 1612 + 5 * 2880 = 16012 bytes, so the disk fills up about halfway through.
  files.write_limit = 8000;  // dies inside the second pattern
  EXPECT_FALSE(SaveSongFile(files, path, song, error));
  EXPECT_EQ(error.rfind("I/O Error!", 0), 0u) << error;
  EXPECT_EQ(ReadAll(path), old_file);
  // The partly written file must be gone as well; only the old one remains.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"tune.kla"});

  // The old file still loads; a missing one is an I/O error and changes nothing.
  Song loaded;
  ASSERT_TRUE(LoadSongFile(files, path, loaded, budget, error)) << error;
  EXPECT_EQ(loaded.PatternCount, 1);
  EXPECT_FALSE(LoadSongFile(files, dir.File("none.kla"), song, budget, error));
  EXPECT_EQ(error.rfind("I/O Error!", 0), 0u) << error;
  EXPECT_EQ(song.PatternCount, 5);

  files.write_limit = static_cast<std::size_t>(-1);
  ASSERT_TRUE(SaveSongFile(files, path, song, error)) << error;  // saving over replaces it
  EXPECT_EQ(ReadAll(path).size(), 1612u + 5 * 2880u);
}

}  // namespace
}  // namespace klar
