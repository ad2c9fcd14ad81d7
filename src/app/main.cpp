// klar: the tracker in an SDL window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/key_script.h"
#include "core/program.h"
#include "core/shell.h"
#include "dialogs/credits.h"
#include "platform/sdl/sdl_platform.h"

namespace {

// Goes to stdout for --help, and to stderr after a command line error.
constexpr const char* kUsage =
    "Usage: klar [-o] [options]\n"
    "\n"
    "A music tracker for the OPL2 FM chip.\n"
    "\n"
    "  -o, -O            as the first argument: run even when no sound chip answers\n"
    "  --opl=emulator    the YM3812 emulator behind the ports (default)\n"
    "  --opl=none        nothing behind the ports (as a machine without a sound card)\n"
    "  --font FILE       an 8 x 16 PSF font instead of the console default\n"
    "  --record FILE     record the session's sound: FILE.wav (audio) or FILE.vgm (registers)\n"
    "  --fullscreen      start in fullscreen (Alt+Enter toggles)\n"
    "  --keys SCRIPT     type these keys first (see docs/startup.md)\n"
    "  --help            show this help\n"
    "  --version         show the version\n"
    "\n"
    "Environment: KLAR_OPL (emulator or none), KLAR_KEYS (a key script), KLAR_FRAME_DUMP\n"
    "(save the first main-screen frame as a PPM file), KLAR_STARTUP_TIMING (print the time\n"
    "to that frame on stderr).\n";

// What Parse found. `arguments` keeps every word, even those handled here, because RunKlar gets
// the whole list.
struct CommandLine {
  std::vector<std::string> arguments;  // everything after the program name
  klar::SdlOptions sdl;
  std::string key_script;
  bool help = false;
  bool version = false;
};

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Reads "--name=value" or "--name value"; true when `arg` is that option.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error) {
  // "--font=a.psf" gives "a.psf", while "--fonts" is not taken. A missing value also returns true,
  // with `error` set, so the caller must test `error` as well. In the two-word form `i` moves on
  // to the value, which keeps the loop from reading it as an option.
  const std::string& arg = args[i];
  if (arg.rfind(name + "=", 0) == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  if (i + 1 >= args.size()) {
    error = name + " needs a value";
    return true;
  }
  value = args[++i];
  return true;
}

// Leaves `backend` as it was when the name is unknown.
bool ParseBackend(const std::string& text, klar::SdlOptions::Backend& backend) {
  if (text == "emulator") {
    backend = klar::SdlOptions::Backend::kEmulator;
  } else if (text == "none") {
    backend = klar::SdlOptions::Backend::kNone;
  } else {
    return false;
  }
  return true;
}

// Environment values are read first and options then overwrite them, so the command line wins and
// the last of repeated options counts. Returns false with `error` set on a missing value or an
// unknown back end.
bool Parse(int argc, char** argv, CommandLine& cli, std::string& error) {
  for (int i = 1; i < argc; ++i) cli.arguments.emplace_back(argv[i]);
  cli.key_script = Env("KLAR_KEYS");
  std::string backend = Env("KLAR_OPL");
  const std::vector<std::string>& args = cli.arguments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      cli.help = true;
    } else if (arg == "--version") {
      cli.version = true;
    } else if (arg == "--fullscreen") {
      cli.sdl.fullscreen = true;
    } else if (TakeValue(args, i, "--opl", value, error)) {
      // Kept as text until the loop ends, so an option can override even an invalid KLAR_OPL.
      backend = value;
    } else if (TakeValue(args, i, "--font", value, error)) {
      cli.sdl.font_path = value;
    } else if (TakeValue(args, i, "--record", value, error)) {
      cli.sdl.record_path = value;
    } else if (TakeValue(args, i, "--keys", value, error)) {
      cli.key_script = value;
    } else if (arg.rfind("--", 0) == 0) {
      // An unknown option is only a warning; the program still starts.
      std::cerr << "klar: ignoring unknown option " << arg << "\n";
    }
    // Anything else is ignored, as the first-argument "-o" is read by the shell.
    if (!error.empty()) return false;
  }
  // Without a name the default in SdlOptions stands.
  if (!backend.empty() && !ParseBackend(backend, cli.sdl.backend)) {
    error = "unknown OPL back end \"" + backend + "\" (emulator or none)";
    return false;
  }
  return true;
}

// Writes a binary PPM: a text header, then three bytes per pixel. `rgb` must hold width * height *
// 3 bytes to match the header.
bool WritePpm(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}

}  // namespace

// Exit code 2 stands for a bad command line or key script, 1 for a failed start, shutdown or frame
// dump; otherwise it is what RunKlar returns.
int main(int argc, char** argv) {
  // Taken before anything else, so the startup time covers parsing and opening the window.
  const auto started = std::chrono::steady_clock::now();
  CommandLine cli;
  std::string error;
  if (!Parse(argc, argv, cli, error)) {
    std::cerr << "klar: " << error << "\n" << kUsage;
    return 2;
  }
  // Help and version are answered before the script is parsed and the window opened, so they work
  // without a display.
  if (cli.help) {
    std::cout << kUsage;
    return 0;
  }
  if (cli.version) {
    std::cout << klar::BannerLine1() << "\n" << klar::BannerLine2() << "\n";
    return 0;
  }
  const auto script = klar::ParseKeyScript(cli.key_script, error);
  if (!script) {
    std::cerr << "klar: " << error << "\n";
    return 2;
  }

  auto sdl = klar::SdlPlatform::Create(cli.sdl, error);
  if (!sdl) {
    std::cerr << "klar: " << error << "\n";
    return 1;
  }

  const std::string frame_dump = Env("KLAR_FRAME_DUMP");
  const bool timing = !Env("KLAR_STARTUP_TIMING").empty();
  // Turns false only when a dump was asked for and failed; the run goes on, and the exit code
  // tells at the end.
  bool frame_ok = true;
  // Runs from inside the platform's input calls and refers to main's locals, which are declared
  // before the platform and so outlive it.
  auto first_frame = [&] {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    // The capture comes before the clock is read, so the time printed includes it.
    const bool captured = sdl->CaptureFrame(rgb, width, height);
    if (timing) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      std::cerr << "klar: first main-screen frame after " << ms << " ms\n";
    }
    if (!frame_dump.empty()) {
      frame_ok = captured && WritePpm(frame_dump, rgb, width, height);
      if (!frame_ok) std::cerr << "klar: could not save the frame to " << frame_dump << "\n";
    }
  };
  // The platform and the tick function only borrow the SDL platform; `sdl` owns it and must stay
  // alive through the run.
  klar::SdlPlatform* raw = sdl.get();
  klar::KeyScriptPlatform platform(
      *sdl, *script, [raw] { return raw->TickCount(); }, first_frame);

  auto program = std::make_unique<klar::Program>(platform);
  const int code = klar::RunKlar(*program, cli.arguments, std::cout);
  // Called explicitly so that a failure can be reported and change the exit code.
  if (!sdl->Shutdown(error)) {
    std::cerr << "klar: " << error << "\n";
    return 1;
  }
  return frame_ok ? code : 1;
}
