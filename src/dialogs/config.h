// The configuration file: three directories (songs, instruments, modules) in
// "KLAR.cfg" in the start directory, one per line.
#pragma once

#include <cstddef>
#include <string>

namespace klar {

struct Program;

constexpr const char* kConfigFileName = "KLAR.cfg";
constexpr std::size_t kConfigDirectoryLength = 50;

// What the file holds and the Configure dialog edits.
struct ConfigDirectories {
  std::string ConfigSongDir;
  std::string ConfigInstrumentDir;
  std::string ConfigModuleDir;
};

// Reads the file from the current directory (the start directory) when there is one, the
// name matched without regard to case; each line gives its first 50 characters, a missing
// line an empty directory. A file that cannot be read counts as missing. The working
// directories are then set from the configured ones.
void ReadConfig(Program& p);
// Writes the file as "KLAR.cfg" into StartDirectory (lines ended by CR LF) and sets the
// working directories from the configured ones. False when the file could not be written.
bool SaveConfig(Program& p);

}  // namespace klar
