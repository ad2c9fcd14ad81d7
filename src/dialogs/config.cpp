#include "dialogs/config.h"

#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/program.h"

namespace klar {

namespace {

// The configuration file in the current directory: "KLAR.cfg" itself when it is there,
// otherwise a name that differs from it only in case. Empty when there is none.
std::string FindConfigFile(FileSystem& fs, const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (!fs.Search(directory, kConfigFileName, SearchSelection::kFiles, entries, error)) return {};
  std::string found;
  for (const DirectoryEntry& e : entries) {
    if (e.name == kConfigFileName) return e.name;
    if (found.empty()) found = e.name;
  }
  return found;
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

void UseConfiguredDirectories(Program& p) {
  p.SongDirectory = p.config.ConfigSongDir;
  p.InstrumentDirectory = p.config.ConfigInstrumentDir;
  p.ModuleDirectory = p.config.ConfigModuleDir;
}

}  // namespace

void ReadConfig(Program& p) {
  p.config = {};
  const std::string name = FindConfigFile(p.files, "");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!name.empty() && p.files.ReadFile(name, bytes, error)) {
    std::string* lines[] = {&p.config.ConfigSongDir, &p.config.ConfigInstrumentDir,
                            &p.config.ConfigModuleDir};
    std::size_t pos = 0;
    for (std::string* line : lines) {
      if (pos >= bytes.size()) break;  // the file ends early: the rest stay empty
      std::size_t end = pos;
      while (end < bytes.size() && bytes[end] != '\n') ++end;
      std::size_t length = end - pos;
      if (length > 0 && bytes[pos + length - 1] == '\r') --length;
      // The first 50 characters count; the rest of the line is skipped.
      if (length > kConfigDirectoryLength) length = kConfigDirectoryLength;
      line->assign(reinterpret_cast<const char*>(bytes.data() + pos), length);
      pos = end + 1;
    }
  }
  UseConfiguredDirectories(p);
}

bool SaveConfig(Program& p) {
  const std::string& directory = p.StartDirectory;
  // A file under another case is the same configuration: it is replaced.
  std::string name = FindConfigFile(p.files, directory);
  if (name.empty()) name = kConfigFileName;
  std::string text = p.config.ConfigSongDir + "\r\n" + p.config.ConfigInstrumentDir + "\r\n" +
                     p.config.ConfigModuleDir + "\r\n";
  std::string error;
  const bool ok =
      SafeWriteFile(p.files, InDirectory(directory, name),
                    {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
  UseConfiguredDirectories(p);
  return ok;
}

}  // namespace klar
