// Shell tests run in a fresh temporary directory (the start directory) over a scripted
// platform whose ports answer the chip detection as an OPL2 does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "core/program.h"
#include "core/shell.h"
#include "dialogs/credits.h"
#include "platform/scripted_platform.h"

namespace klar {

class InTempDirectory : public ::testing::Test {
 public:
  InTempDirectory() {
    previous_ = std::filesystem::current_path();
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() /
                 ("klar-shell-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  ~InTempDirectory() override {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(directory_, ec);
  }
  void TestBody() override {}
  const std::filesystem::path& Directory() const { return directory_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

// The status port answers as the chip's timer 1 would: its flags once it was started.
class ChipAnsweringPlatform : public ScriptedPlatform {
 public:
  void OplWriteAddress(uint8_t reg) override {
    register_ = reg;
    ScriptedPlatform::OplWriteAddress(reg);
  }
  void OplWriteData(uint8_t value) override {
    if (register_ == 0x04) timer_running_ = (value & 0x81) == 0x01;
    ScriptedPlatform::OplWriteData(value);
  }
  uint8_t OplReadStatus() override {
    ScriptedPlatform::OplReadStatus();
    return timer_running_ ? 0xC0 : 0x00;
  }

 private:
  uint8_t register_ = 0;
  bool timer_running_ = false;
};

class ShellTest : public InTempDirectory {
 protected:
  // Start-up, then the main loop until the key script has no key left.
  void RunUntilTheScriptEnds() {
    ASSERT_TRUE(StartUp(p, {}, terminal));
    EXPECT_THROW(MainLoop(p), ScriptEnded);
  }

  ChipAnsweringPlatform platform;
  Program p{platform};
  std::ostringstream terminal;
};

inline std::string BannerText() {
  return BannerLine1() + "\n" + BannerLine2() + "\n";
}

}  // namespace klar
