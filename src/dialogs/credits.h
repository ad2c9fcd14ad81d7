// The credits screen shown once at start-up, and the facts it and the exit banner name.
#pragma once

#include <string>

namespace klar {

struct Program;

#ifndef KLAR_VERSION
#define KLAR_VERSION "0.0.0"
#endif

inline constexpr const char* kProductName = "klar";
inline constexpr const char* kVersion = KLAR_VERSION;
inline constexpr const char* kAuthors = "the klar developers";
inline constexpr const char* kReleaseDate = "22 December 2026";
inline constexpr const char* kCopyrightYear = "2026";

// The two lines written when the program ends.
std::string BannerLine1();
std::string BannerLine2();

// Clears the 80 x 25 screen, draws the framed credits in white on blue and waits for one
// key (read straight from the keyboard: nothing plays at this point).
void ShowCredits(Program& p);

}  // namespace klar
