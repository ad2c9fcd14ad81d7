// The program object: every subsystem's state in one place, over one platform. Nothing
// lives in globals, so a test builds a fresh Program over a ScriptedPlatform.
#pragma once

#include <string>

#include "core/services.h"
#include "core/song.h"
#include "dialogs/config.h"
#include "editor/editor_state.h"
#include "editor/screen_display.h"
#include "opl/opl.h"
#include "platform/platform.h"
#include "player/player.h"

namespace klar {

struct Program {
  // `disk` (not owned) stands in for the file system; null means the real one.
  explicit Program(Platform& machine, FileSystem* disk = nullptr)
      : platform(machine), files(disk ? *disk : real_files), opl(machine), display(*this) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  RealFileSystem real_files;
  FileSystem& files;

  Song song;
  MemoryBudget memory;
  OplDriver opl;
  PlayerState player_state;

  EditorState editor;
  MeterState meters;
  ConsoleState console;

  // The current directory at start-up, returned to at exit, and the working directories
  // of the file operations (empty: the current directory).
  std::string StartDirectory;
  std::string SongDirectory;
  std::string InstrumentDirectory;
  std::string ModuleDirectory;
  ConfigDirectories config;

  // Run even when no sound chip answers (the "-o" option).
  bool OverrideDetection = false;

  // The player's view of the screen.
  ScreenDisplay display;

  // The player's working set, by reference.
  Player player() { return Player{song, opl, player_state, platform, display}; }
  TextScreen& screen() { return platform.Screen(); }
};

}  // namespace klar
