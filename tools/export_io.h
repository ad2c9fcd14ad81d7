// What the klar-export conversions share: the one line that reports a failure, and reading
// an input file whole.
#pragma once

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

namespace klar::exporter {

// Prints "klar-export: FILE: PROBLEM" on stderr; returns the exit code of a failed export.
int Fail(const std::string& file, const std::string& problem);

// Reads the whole file; larger than max_bytes, it fails with `too_large` as the message.
bool ReadInputFile(const std::string& path, std::streamoff max_bytes, const char* too_large,
                   std::vector<uint8_t>& bytes, std::string& error);

}  // namespace klar::exporter
