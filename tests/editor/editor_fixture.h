// A fresh program over a scripted platform, in the 90 x 30 mode, with screen helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/program.h"
#include "platform/cp437.h"
#include "platform/scripted_platform.h"

namespace klar {

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() { platform.Screen().SetMode(kScreenColumns, kScreenRows); }

  TextScreen& screen() { return platform.Screen(); }
  // Text of `count` cells from (column, line), both 1-based, as UTF-8.
  std::string Text(int column, int line, int count) {
    return FromCp437(screen().RowText(line - 1).substr(column - 1, count));
  }
  std::string Line(int line) { return FromCp437(screen().RowText(line - 1)); }
  uint8_t Attr(int column, int line) { return screen().AttrAt(column - 1, line - 1); }
  uint8_t Char(int column, int line) { return screen().CharAt(column - 1, line - 1); }

  ScriptedPlatform platform;
  Program p{platform};
};

}  // namespace klar
