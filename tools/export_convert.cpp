// klar-export IN -o OUT.kla|OUT.klc: a song of any version or a module becomes a version-6
// song; a song or a module becomes the compressed playback form (all nine channels on).
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/song.h"
#include "export_commands.h"
#include "export_io.h"
#include "songfile/compressed_song.h"
#include "songfile/module_import.h"
#include "songfile/song_file.h"

namespace klar::exporter {
namespace {

bool HasExtension(const std::string& path, const char* extension) {
  const std::string ext(extension);
  if (path.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = path[path.size() - ext.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ext[i]) return false;
  }
  return true;
}

}  // namespace

int ExportSongConvert(const ExportOptions& options) {
  RealFileSystem files;
  MemoryBudget budget;
  Song song;
  ResetInstruments(song);
  NewSong(song, budget);

  std::string error;
  const bool loaded = HasExtension(options.input, ".mod")
                          ? ImportModuleFile(files, options.input, song, budget, error)
                          : LoadSongFile(files, options.input, song, budget, error);
  if (!loaded) return Fail(options.input, error);

  if (HasExtension(options.output, ".klc")) {
    // Encoded first, so that a song the form cannot hold is blamed on the input.
    VoiceFlags all_on;
    all_on.fill(1);
    std::vector<uint8_t> bytes;
    if (!EncodeCompressedSong(song, all_on, bytes, error)) return Fail(options.input, error);
    if (!SafeWriteFile(files, options.output, bytes, error))
      return Fail(options.output, std::string(kIoErrorMessage) + " (" + error + ")");
  } else if (!SaveSongFile(files, options.output, song, error)) {
    return Fail(options.output, error);
  }
  return 0;
}

}  // namespace klar::exporter
