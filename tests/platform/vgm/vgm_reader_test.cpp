/*
 * Checks what ReadVgm accepts, what it refuses and with which message, along with the time
 * conversion and the GD3 text helpers. Most tests build a stream with VgmBytes, often with header
 * fields patched by Set32, and compare the parsed events, totals and loop position with values
 * worked out by hand. Command bytes start at 0x80 in the default layout, which is where the
 * offsets in the error messages come from. The last reader test parses a file from the directory
 * named by KLAR_TEST_DATA instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/vgm/vgm_file.h"
#include "vgm_bytes.h"

namespace klar::vgm {
namespace {

using testing::VgmBytes;
using W = VgmEvent;

VgmFile ReadOk(const std::vector<uint8_t>& bytes) {
  VgmFile file;
  std::string error;
  EXPECT_TRUE(ReadVgm(bytes, file, error)) << error;
  return file;
}

// Places the command between two writes, so a wait read with the wrong length would also spoil the
// second write. 0x61 takes a 16-bit count, low byte first, 0x70 to 0x7F wait one more than their
// low digit, and 0x80 to 0x8F wait exactly the low digit.
TEST(VgmReader, EachWaitForm) {
  struct Case {
    std::vector<uint8_t> command;
    uint32_t samples;
  };
  const Case cases[] = {
      {{0x61, 0x34, 0x12}, 0x1234},
      {{0x61, 0xFF, 0xFF}, 65535},
      {{0x62}, 735},
      {{0x63}, 882},
      {{0x70}, 1},
      {{0x7F}, 16},
      {{0x75}, 6},
      {{0x80}, 0},
      {{0x8F}, 15},
  };
  for (const Case& c : cases) {
    VgmBytes v;
    v.Write(0x20, 0x01);
    for (uint8_t b : c.command) v.Add({b});
    v.Write(0x20, 0x02).End();
    const VgmFile file = ReadOk(v.Bytes());
    std::vector<VgmEvent> expected = {W::Write(0x20, 0x01), W::Write(0x20, 0x02)};
    // A wait of zero samples, as from 0x80, must leave no event behind, so the two writes stay
    // adjacent.
    if (c.samples) expected.insert(expected.begin() + 1, W::Wait(c.samples));
    EXPECT_EQ(file.events, expected) << "command 0x" << std::hex << int{c.command[0]};
    EXPECT_EQ(file.total_samples, c.samples);
  }
}

TEST(VgmReader, HeaderFieldsAndMergedWaits) {
  // The flag is bit 30 of the clock field, well above the bits 4000000 needs, so the reader can
  // split the two: the clock must come back without it.
  VgmBytes v(4000000 | 0x40000000);  // dual-chip flag
  v.Write(0x01, 0x20).Add({0x62}).Add({0x63}).Add({0x7F}).Add({0xAA, 0x01, 0x20}).End();
  const VgmFile file = ReadOk(v.Bytes());
  EXPECT_EQ(file.version, 0x151u);
  EXPECT_EQ(file.clock_hz, 4000000u);
  EXPECT_TRUE(file.dual_chip);
  // The second chip's write is dropped and the waits around it become one.
  EXPECT_EQ(file.events, (std::vector<VgmEvent>{W::Write(0x01, 0x20), W::Wait(735 + 882 + 16)}));
  EXPECT_FALSE(file.loop_event);
  EXPECT_FALSE(file.gd3);
}

// Loop positions are kept twice, as an index into the events and as a time. Here the loop begins
// after the first write and the wait of 100, so the index is 2 and the time 100. Had the waits
// merged into one of 150, no event would start at the loop point.
TEST(VgmReader, LoopOffset) {
  VgmBytes v;
  v.Write(0x01, 0x20).Wait(100).LoopHere().Wait(50).Write(0xB0, 0x32).Wait(200).End();
  const VgmFile file = ReadOk(v.Bytes());
  ASSERT_TRUE(file.loop_event);
  // The loop point keeps the waits on either side apart.
  EXPECT_EQ(file.events, (std::vector<VgmEvent>{W::Write(0x01, 0x20), W::Wait(100), W::Wait(50),
                                                W::Write(0xB0, 0x32), W::Wait(200)}));
  EXPECT_EQ(*file.loop_event, 2u);
  EXPECT_EQ(file.loop_sample, 100u);
  EXPECT_EQ(file.total_samples, 350u);
}

// The loop index may be one past the last event, here 2 with two events. Code that uses it has to
// compare it with the size before it reads an event there.
TEST(VgmReader, LoopAtTheEndMarker) {
  VgmBytes v;
  v.Write(0x01, 0x20).Wait(10).LoopHere().End();
  const VgmFile file = ReadOk(v.Bytes());
  ASSERT_TRUE(file.loop_event);
  EXPECT_EQ(*file.loop_event, file.events.size());
  EXPECT_EQ(file.loop_sample, 10u);
}

// The reader has to know the length of commands it does not play, because a wrong length would
// make it take operands for commands. The data blocks make this visible: their contents are 0x5A
// and 0x61, which would parse as a YM3812 write and a wait if the block were not skipped whole.
TEST(VgmReader, SkipsOtherChipsCommands) {
  const std::vector<std::vector<uint8_t>> others = {
      {0x30, 1},
      {0x3F, 1},
      {0x40, 1, 2},
      {0x4F, 1},
      {0x50, 1},
      {0x51, 1, 2},
      {0x5B, 1, 2},
      {0x5F, 1, 2},
      {0xA0, 1, 2},
      {0xAA, 1, 2},
      {0xBF, 1, 2},
      {0xC0, 1, 2, 3},
      {0xDF, 1, 2, 3},
      {0xE0, 1, 2, 3, 4},
      {0xFF, 1, 2, 3, 4},
      {0x90, 1, 2, 3, 4},
      {0x91, 1, 2, 3, 4},
      {0x92, 1, 2, 3, 4, 5},
      {0x93, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      {0x94, 1},
      {0x95, 1, 2, 3, 4},
      {0x68, 0x66, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      // Data blocks, the second with the second-chip bit set in its size.
      {0x67, 0x66, 0x00, 3, 0, 0, 0, 0x5A, 0x5A, 0x5A},
      {0x67, 0x66, 0x00, 2, 0, 0, 0x80, 0x61, 0x61},
  };
  for (const auto& other : others) {
    VgmBytes v;
    v.Write(0x20, 0x01);
    for (uint8_t b : other) v.Add({b});
    v.Write(0x20, 0x02).End();
    EXPECT_EQ(ReadOk(v.Bytes()).events,
              (std::vector<VgmEvent>{W::Write(0x20, 0x01), W::Write(0x20, 0x02)}))
        << "command 0x" << std::hex << int{other[0]};
  }
}

TEST(VgmReader, DataMayEndWithoutEndMarkerOrBeforeTag) {
  VgmBytes plain;
  plain.Write(0x20, 0x01).Wait(5);
  EXPECT_EQ(ReadOk(plain.Bytes()).total_samples, 5u);

  // The EOF field cuts off what follows it.
  VgmBytes cut;
  cut.Write(0x20, 0x01).Wait(5);
  std::vector<uint8_t> bytes = cut.Bytes();
  // A zero byte is refused as an unknown command when it lies inside the data, so parsing succeeds
  // only if the reader stops at the EOF offset.
  bytes.insert(bytes.end(), {0x00, 0x00});  // junk past the EOF offset
  EXPECT_EQ(ReadOk(bytes).total_samples, 5u);
}

// The header ends where the data begins, and a field counts only if it lies before that point. The
// clock takes up 0x50 to 0x53, so 0x54 is the lowest data offset that still exposes it.
TEST(VgmReader, DataOffsetHidesHeaderFields) {
  // Data at 0x54 leaves the clock readable; at 0x50 it is part of the data, so 0.
  VgmBytes ok(3579545, 0x54);
  ok.Write(0x20, 0x01).End();
  EXPECT_EQ(ReadOk(ok.Bytes()).clock_hz, 3579545u);

  VgmBytes hidden(3579545, 0x80);
  // The builder did store a clock at 0x50, but moving the data start down to 0x50 turns those
  // bytes into commands. The offset is stored relative to its own position, 0x34.
  hidden.Set32(0x34, 0x50 - 0x34);
  VgmFile file;
  std::string error;
  EXPECT_FALSE(ReadVgm(hidden.Bytes(), file, error));
  EXPECT_NE(error.find("no YM3812 clock"), std::string::npos) << error;
}

// Pairs each kind of damage with a fragment its error must contain. The match is by substring, so
// a message may say more, but where an offset or command number is listed it has to be right.
TEST(VgmReader, RefusesDamagedFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Starts from a valid empty file, so the change passed in is the only thing wrong with it.
  // Bytes() runs last and sets the EOF offset to match whatever was added.
  auto with = [](auto change) {
    VgmBytes v;
    change(v);
    return v.Bytes();
  };
  std::vector<uint8_t> good = with([](VgmBytes& v) { v.Write(0x20, 1).Wait(10).End(); });
  const Case cases[] = {
      {"empty", {}, "not a VGM file (too short)"},
      {"gzip", {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0}, "gzip-compressed"},
      {"bad magic", {'V', 'G', 'M', ' ', 0, 0, 0, 0}, "no \"Vgm \" signature"},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 0x30),
       "truncated VGM header"},
      {"version 1.50", with([](VgmBytes& v) {
         v.Set32(0x08, 0x150);
         v.End();
       }),
       "VGM version 1.50 cannot hold a YM3812"},
      {"no clock", with([](VgmBytes& v) {
         v.Set32(0x50, 0);
         v.End();
       }),
       "no YM3812 clock"},
      {"only flag bits", with([](VgmBytes& v) {
         // The raw field is not zero, so the check for a missing clock lets it through. Once the
         // flag bit is removed the clock is 0, and the range check has to catch it.
         v.Set32(0x50, 0x40000000);
         v.End();
       }),
       "YM3812 clock 0 Hz is out of range"},
      {"clock too high", with([](VgmBytes& v) {
         v.Set32(0x50, 50000000);
         v.End();
       }),
       "out of range"},
      {"data offset into header", with([](VgmBytes& v) {
         v.Set32(0x34, 4);
         v.End();
       }),
       "data offset points into the header"},
      {"data offset past end", with([](VgmBytes& v) {
         v.Set32(0x34, 0x1000);
         v.End();
       }),
       "data offset past the end"},
      {"unknown command", with([](VgmBytes& v) { v.Add({0x00}).End(); }),
       "unknown command 0x0 at offset 0x80"},
      {"cut write", with([](VgmBytes& v) {
         v.Add({0x5A, 0x20});
       }),
       "command 0x5A at offset 0x80 is cut off"},
      {"cut wait", with([](VgmBytes& v) {
         // The complete write fills 0x80 to 0x82, which puts the cut command at 0x83.
         v.Write(0x20, 1).Add({0x61, 0x10});
       }),
       "command 0x61 at offset 0x83 is cut off"},
      {"cut other chip", with([](VgmBytes& v) {
         v.Add({0xE0, 1, 2});
       }),
       "is cut off"},
      {"cut data block", with([](VgmBytes& v) {
         // The block claims 0x7FFFFFFF bytes while two follow, so the size must be checked against
         // what is left before it is used to move on.
         v.Add({0x67, 0x66, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
       }),
       "command 0x67 at offset 0x80 is cut off"},
      {"cut data block header", with([](VgmBytes& v) {
         v.Add({0x67, 0x66, 0});
       }),
       "cut off"},
      {"bad data block", with([](VgmBytes& v) {
         v.Add({0x67, 0x00, 0, 0, 0, 0, 0}).End();
       }),
       "damaged data block"},
      {"loop inside a command", with([](VgmBytes& v) {
         v.Write(0x20, 1).End();
         // The write starts at 0x80, so 0x81 is its register byte: inside the data but not the
         // start of a command.
         v.Set32(0x1C, 0x81 - 0x1C);
       }),
       "loop offset 0x81 is not at a command"},
      {"loop past the data", with([](VgmBytes& v) {
         v.Write(0x20, 1).End();
         v.Set32(0x1C, 0x7FFFFFFF);
       }),
       "is not at a command"},
      {"loop in the header", with([](VgmBytes& v) {
         v.Write(0x20, 1).End();
         // A stored value of 4 points to 0x20, ahead of the data. Zero would not do here, as it
         // stands for no loop.
         v.Set32(0x1C, 4);
       }),
       "is not at a command"},
  };
  for (const Case& c : cases) {
    VgmFile file;
    std::string error;
    EXPECT_FALSE(ReadVgm(c.bytes, file, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// Every prefix and many mutations of a real file must come back as a file or an error.
TEST(VgmReader, DamagedBytesNeverCrash) {
  // The sample mixes a wait, a loop, a data block, a long command for another chip and a short
  // wait, so that cuts and changes reach many branches of the parser.
  VgmBytes v;
  v.Write(0x01, 0x20).Wait(300).LoopHere().Add({0x67, 0x66, 0, 2, 0, 0, 0, 9, 9});
  v.Add({0x93, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).Write(0xB0, 0x32).Add({0x7A}).End();
  const std::vector<uint8_t> good = v.Bytes();
  auto check = [](const std::vector<uint8_t>& bytes) {
    VgmFile file;
    std::string error;
    if (ReadVgm(bytes, file, error)) {
      uint64_t sum = 0;
      // Writes are summed as well, so this holds only while a write event carries 0 samples.
      for (const VgmEvent& e : file.events) sum += e.samples;
      EXPECT_EQ(sum, file.total_samples);
      if (file.loop_event) {
        // Equality is allowed, because a loop may point at the end marker.
        EXPECT_LE(*file.loop_event, file.events.size());
      }
    } else {
      EXPECT_FALSE(error.empty());
    }
  };
  // Runs from the empty file up to and including the complete one.
  for (std::size_t n = 0; n <= good.size(); ++n)
    check(std::vector<uint8_t>(good.begin(), good.begin() + n));
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = random() & 0xFF;
    check(bytes);
  }
}

TEST(VgmReader, ReferenceStream) {
  const char* data = std::getenv("KLAR_TEST_DATA");
  // A fatal check is needed, since building a std::string from a null pointer is undefined.
  ASSERT_NE(data, nullptr);
  std::ifstream in(std::string(data) + "/vgm/a_sine.vgm", std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const VgmFile file = ReadOk(bytes);
  EXPECT_EQ(file.clock_hz, 3579545u);
  // The header's own total agrees with the sum of the waits.
  EXPECT_EQ(file.total_samples, 110250u);
  ASSERT_GE(file.events.size(), 3u);
  EXPECT_EQ(file.events[0], W::Write(0x01, 0x20));
  EXPECT_EQ(file.events[1], W::Write(0x08, 0x00));
  EXPECT_EQ(file.events[2], W::Write(0xBD, 0x00));
}

TEST(ChipSamples, MatchesExactArithmetic) {
  EXPECT_EQ(ChipSamplesAt(0, 3579545), 0u);
  EXPECT_EQ(ChipSamplesAt(1, 3579545), 1u);      // 1.127...
  EXPECT_EQ(ChipSamplesAt(100, 3579545), 112u);  // 112.73...
  EXPECT_EQ(ChipSamplesAt(44100, 3579545), 49715u);
  EXPECT_EQ(ChipSamplesAt(110250, 3579545), 124289u);
  // Far beyond 64-bit products of t and the clock.
  const uint64_t t = uint64_t{1} << 50;
  // 3175200 is 72 * 44100, so at this clock one chip sample lasts exactly one VGM sample and the
  // answer is t itself. The plain product would need about 72 bits.
  EXPECT_EQ(ChipSamplesAt(t, 3175200), t);
}

TEST(Gd3, TextConversion) {
  // Covers one to four UTF-8 bytes per character. The last, U+1F3B5, does not fit in 16 bits and
  // becomes the surrogate pair D83C DFB5, stored low byte first.
  const std::string text = "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5";  // Café ♫ 🎵
  const std::vector<uint8_t> utf16 = Utf8ToUtf16Le(text);
  EXPECT_EQ(utf16, (std::vector<uint8_t>{'C', 0, 'a', 0, 'f', 0, 0xE9, 0, ' ', 0, 0x6B, 0x26, ' ',
                                         0, 0x3C, 0xD8, 0xB5, 0xDF}));
  EXPECT_EQ(Utf16LeToUtf8(utf16), text);
  // A lone surrogate and a broken UTF-8 sequence become U+FFFD.
  EXPECT_EQ(Utf16LeToUtf8(std::vector<uint8_t>{0x00, 0xD8, 'a', 0}),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(Utf8ToUtf16Le("\xC3"), (std::vector<uint8_t>{0xFD, 0xFF}));
}

TEST(Gd3, DamagedTagIsIgnoredOrCut) {
  EXPECT_FALSE(ReadGd3(std::vector<uint8_t>{'G', 'd', '3'}));
  // The first tag is shorter than its signature, and this one has the wrong signature. Both give
  // no tag at all, unlike the cut tag below.
  EXPECT_FALSE(ReadGd3(std::vector<uint8_t>{'G', 'd', '4', ' ', 0, 1, 0, 0, 0, 0, 0, 0}));
  // A length past the end and a missing terminator: the text that is there is kept.
  const std::vector<uint8_t> cut = {'G', 'd', '3', ' ', 0, 1, 0,   0, 0xFF, 0,
                                    0,   0,   'A', 0,   0, 0, 'B', 0, 'C'};
  // The length claims 255 bytes but 7 follow. "A" is properly terminated, "B" ends with the data,
  // and the single byte of "C" is half a UTF-16 unit and is dropped. Fields that were not reached
  // stay empty.
  const auto tag = ReadGd3(cut);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->track_name, "A");
  EXPECT_EQ(tag->track_name_original, "B");
  EXPECT_EQ(tag->game_name, "");
}

}  // namespace
}  // namespace klar::vgm
