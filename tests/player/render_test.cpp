#include <gtest/gtest.h>

#include "player/render.h"

namespace klar {
namespace {

TEST(Render, Placeholder) {}

}  // namespace
}  // namespace klar
