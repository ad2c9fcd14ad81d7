// The conversions klar-export can do; main() picks one by the input and output names.
#pragma once

#include <string>

namespace klar::exporter {

struct ExportOptions {
  std::string input;
  std::string output;
  int rate = 0;           // output sample rate; 0 = the chip's native rate
  int loops = 1;          // passes through the song (song renders)
  double seconds = 0.0;   // cap on the rendered length; 0 = none
  bool progress = false;  // draw a progress bar on stderr
};

// Each returns the process exit code; on failure it has printed one line on stderr
// naming the file and the problem, and has written nothing.
int ExportVgmToWav(const ExportOptions& options);     // .vgm -> .wav
int ExportSongConvert(const ExportOptions& options);  // song/.mod -> .kla or compressed
int ExportSongRender(const ExportOptions& options);   // song/.mod -> .wav or .vgm

}  // namespace klar::exporter
