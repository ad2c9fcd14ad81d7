#include <cstdio>

#include "export_commands.h"

namespace klar::exporter {

int ExportSongConvert(const ExportOptions& options) {
  std::fprintf(stderr, "klar-export: %s: this conversion is not available yet\n",
               options.input.c_str());
  return 1;
}

}  // namespace klar::exporter
