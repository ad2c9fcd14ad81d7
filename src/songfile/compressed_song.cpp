/*
 * Packs a song for playback in two passes. EncodeCompressedSong first walks the order list to find
 * the patterns it reaches and the instruments their unmuted channels name, then writes the header,
 * the renumbered instrument records, an order table and the patterns, packing cells through
 * AppendCell. Offsets are known only after the patterns are written, so their places are left as
 * zeros and patched last. SaveCompressedSongFile wraps this with the memory budget and the file
 * write.
 */
#include "songfile/compressed_song.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/services.h"
#include "songfile/byte_io.h"
#include "songfile/song_file.h"

namespace klar {

using songfile_detail::AppendWord;
using songfile_detail::PutWord;

namespace {

constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kInstrumentRecord = 11;  // operator bytes 0..10
constexpr int kHighestNote = 63;

// An order entry may name a slot that holds no pattern; it plays, and is written, as empty.
const Pattern* PatternOrNull(const Song& song, int number) {
  // The slot itself may still hold null within these bounds, so callers treat both cases alike.
  if (number < 0 || number >= song.PatternCount || number >= kMaxPatterns) return nullptr;
  return song.PatternTable[number].get();
}

// The first byte tells the cell's form: 0x00..0x3F is a note alone, 0x40..0x7F adds an instrument,
// 0x80..0xBF is the full four bytes and 0xF0 up is an effect alone. Note 25 with instrument 2
// becomes 0x59 0x02. The ranges stay apart only while the note is at most 63, which the encoder's
// first pass checks before any cell gets here.
void AppendCell(std::vector<uint8_t>& out, const PatternCell& cell, uint8_t instrument) {
  const uint8_t parameter = cell.Parameter();
  if (cell.command == 0 && parameter == 0) {
    if (instrument == 0) {
      out.push_back(cell.note);
    } else {
      out.push_back(static_cast<uint8_t>(cell.note + 0x40));
      out.push_back(instrument);
    }
  } else if (cell.note == 0 && instrument == 0) {
    out.push_back(static_cast<uint8_t>(0xF0 + cell.command));
    out.push_back(parameter);
  } else {
    out.push_back(static_cast<uint8_t>(cell.note + 0x80));
    out.push_back(instrument);
    out.push_back(cell.command);
    out.push_back(parameter);
  }
}

}  // namespace

bool EncodeCompressedSong(const Song& song, const VoiceFlags& voice_on, std::vector<uint8_t>& bytes,
                          std::string& error) {
  bytes.clear();
  const int length = std::clamp<int>(song.SongLength, 1, kOrderLength);

  // Patterns the order list reaches, and the instruments their written channels use.
  std::array<bool, kMaxPatterns> pattern_used{};
  std::array<bool, kInstrumentCount + 1> instrument_used{};
  for (int k = 0; k < length; ++k) {
    // The remainder keeps the index inside the arrays, so entry 65 counts as pattern 1. The order
    // table below must reduce entries the same way or it would look up the wrong offset.
    const int q = song.OrderList[k] % kMaxPatterns;
    if (pattern_used[q]) continue;
    pattern_used[q] = true;
    const Pattern* pattern = PatternOrNull(song, q);
    if (!pattern) continue;
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        // A muted channel neither claims instruments nor refuses the song for a high note, because
        // the second pass skips it too.
        if (voice_on[ch] == 0) continue;
        const PatternCell& cell = pattern->At(row, ch);
        if (cell.note > kHighestNote) {
          error = kHighNoteMessage;
          return false;
        }
        if (cell.instrument >= 1 && cell.instrument <= kInstrumentCount)
          instrument_used[cell.instrument] = true;
      }
    }
  }
  std::array<uint8_t, kInstrumentCount + 1> new_instrument{};
  std::vector<int> old_instrument;
  // Used instruments are renumbered from 1 without gaps: if only 3 and 7 are used, they become 1
  // and 2. Entry 0 stays 0, so "no instrument" survives the mapping.
  for (int i = 1; i <= kInstrumentCount; ++i) {
    if (!instrument_used[i]) continue;
    old_instrument.push_back(i);
    new_instrument[i] = static_cast<uint8_t>(old_instrument.size());
  }

  uint16_t mask = 0;
  // Channel 0 is the top bit and channel 8 is 0x0080, so nine playing channels give 0xFF80.
  for (int ch = 0, bit = 0x8000; ch < kChannels; ++ch, bit >>= 1)
    if (voice_on[ch] != 0) mask = static_cast<uint16_t>(mask | bit);

  std::vector<uint8_t> out;
  out.reserve(kCompressedBlockBytes);
  out.insert(out.end(), {'C', 'K', 'L', 'A'});
  AppendWord(out, 3);
  AppendWord(out, mask);
  // With three instruments the order table starts at 20 + 33 = 53.
  const std::size_t order_at = kHeaderBytes + kInstrumentRecord * old_instrument.size();
  AppendWord(out, static_cast<uint16_t>(order_at));
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(0);
  AppendWord(out, 0);  // offset of the first pattern played, filled in below
  out.insert(out.end(), {0, 7, 0, 0});
  out.push_back(song.RestartPosition);
  out.push_back(static_cast<uint8_t>(song.CallsPerSecond & 0xFF));

  for (int i : old_instrument) {
    const Instrument& instrument = song.InstrumentAt(i);
    out.insert(out.end(), instrument.begin(), instrument.begin() + kInstrumentRecord);
  }
  // Two zero bytes per order entry hold the place of the offsets.
  out.resize(out.size() + 2 * length);

  const PatternCell empty{};
  std::array<std::size_t, kMaxPatterns> pattern_offset{};
  for (int q = 0; q < kMaxPatterns; ++q) {
    if (!pattern_used[q]) continue;
    // Patterns are stored by ascending number, not in playing order, and once however often they
    // are played.
    pattern_offset[q] = out.size();
    const Pattern* pattern = PatternOrNull(song, q);
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        if (voice_on[ch] == 0) continue;
        const PatternCell& cell = pattern ? pattern->At(row, ch) : empty;
        // Limits the index into new_instrument; the first pass ignored such numbers as well.
        const uint8_t instrument = cell.instrument <= kInstrumentCount ? cell.instrument : 0;
        AppendCell(out, cell, new_instrument[instrument]);
      }
    }
    // Checked per pattern: a pattern adds at most 2304 bytes, so nothing runs far past.
    if (out.size() > kCompressedBlockBytes) {
      error = kTooBigMessage;
      return false;
    }
  }

  for (int k = 0; k < length; ++k)
    PutWord(out, order_at + 2 * k,
            static_cast<uint16_t>(pattern_offset[song.OrderList[k] % kMaxPatterns]));
  // The first pattern played need not be the first stored: with orders 2, 0 this points past
  // pattern 0. The size check above keeps every offset within 16 bits.
  PutWord(out, 12, static_cast<uint16_t>(pattern_offset[song.OrderList[0] % kMaxPatterns]));
  bytes = std::move(out);
  return true;
}

bool SaveCompressedSongFile(FileSystem& files, const std::string& path, Song& song,
                            const VoiceFlags& voice_on, MemoryBudget& budget, std::string& error) {
  // The encoder reads only the pattern table, so edits still in the buffer must go back first.
  WriteBackEditBuffer(song);
  if (!TakeMemory(song, budget, kCompressedBlockBytes)) {
    error = kOutOfMemoryMessage;
    return false;
  }
  std::vector<uint8_t> bytes;
  bool ok = EncodeCompressedSong(song, voice_on, bytes, error);
  std::string detail;
  // An encoding failure skips the write and keeps the encoder's own message.
  if (ok && !SafeWriteFile(files, path, bytes, detail)) {
    error = std::string(kIoErrorMessage) + " (" + detail + ")";
    ok = false;
  }
  // Reached on success and on failure alike; the early return above has taken nothing to give
  // back.
  ReleaseMemory(budget, kCompressedBlockBytes);
  return ok;
}

}  // namespace klar
