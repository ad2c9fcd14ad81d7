// klar-export: renders and converts songs, modules and YM3812 VGM files without a window.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: klar-export IN -o OUT [--rate N] [--loops N] [--seconds S]\n"
    "\n"
    "The output's extension picks the conversion:\n"
    "  song (.kla, any version) or module (.mod) -> .kla   convert to a version-6 song\n"
    "  song or module                          -> .klc   the compressed playback form\n"
    "  song or module                          -> .wav   render the song (one pass)\n"
    "  song or module                          -> .vgm   write the register writes as VGM\n"
    "  YM3812 VGM (.vgm)                       -> .wav   play the VGM through the emulator\n"
    "\n"
    "  --rate N     WAV sample rate (default: the chip's own, about 49716 Hz)\n"
    "  --loops N    play the song N times (default 1)\n"
    "  --seconds S  stop after S seconds\n"
    "  --help       this text\n";

// Lower-cased and with its dot: "a/Song.KLA" gives ".kla". A dot before the last slash belongs to
// a directory, so "out.d/song" gives "".
std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Exit code 2 marks a command line that cannot be used; the exporters return 1 when a conversion
// fails.
int Fail(const std::string& message) {
  std::fprintf(stderr, "klar-export: %s\n", message.c_str());
  return 2;
}

}  // namespace

// Reads all arguments into `options`, then picks the exporter from the two file extensions. An
// option given twice keeps its last value.
int main(int argc, char** argv) {
  using klar::exporter::ExportOptions;
  ExportOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Steps `i` past the value so the loop does not take it for an input file. Returns null when
    // the option is the last argument.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o") {
      const char* v = value("-o");
      if (!v) return Fail("-o needs a file name");
      options.output = v;
    } else if (arg == "--rate" || arg == "--loops" || arg == "--seconds") {
      const char* v = value(argv[i]);
      char* end = nullptr;
      const double number = v ? std::strtod(v, &end) : 0.0;
      // `end == v` catches text with no number in it, and `*end` catches leftovers as in "10x".
      // `!v` has to come first, because `end` is still null in that case.
      if (!v || end == v || *end != '\0' || number <= 0)
        return Fail(std::string(arg) + " needs a positive number");
      if (arg == "--rate") {
        // The range is tested before the fraction is cut off, so 999.9 is refused and 22050.7
        // becomes 22050.
        if (number < 1000 || number > 384000) return Fail("--rate must be 1000..384000");
        options.rate = static_cast<int>(number);
      } else if (arg == "--loops") {
        // Compared as a double first, since casting a value too large for int is undefined. 2.9
        // becomes 2, and 0.5 truncates to 0 and is raised to 1.
        options.loops = number < 1e6 ? std::max(1, static_cast<int>(number)) : 1000000;
      } else {
        options.seconds = number;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail("unknown option " + std::string(arg) + " (see --help)");
    } else if (options.input.empty()) {
      options.input = std::string(arg);
    } else {
      return Fail("more than one input file (see --help)");
    }
  }
  if (options.input.empty() || options.output.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The bar redraws its line with carriage returns, so it is shown only when stderr is a terminal.
  options.progress = isatty(STDERR_FILENO) != 0;

  const std::string in = Extension(options.input);
  const std::string out = Extension(options.output);
  // Tested before the output type, because .vgm to .wav would otherwise match the song renderer
  // below.
  if (in == ".vgm") {
    if (out == ".wav") return klar::exporter::ExportVgmToWav(options);
    return Fail(options.output + ": a VGM file converts only to .wav");
  }
  // Any other input extension is let through here; the renderer reads whatever does not end in
  // .mod as a song.
  if (out == ".kla" || out == ".klc") return klar::exporter::ExportSongConvert(options);
  if (out == ".wav" || out == ".vgm") return klar::exporter::ExportSongRender(options);
  return Fail(options.output + ": unknown output type (use .kla, .klc, .wav or .vgm)");
}
