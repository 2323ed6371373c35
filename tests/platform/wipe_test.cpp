#include "platform/wipe.h"

#include <gtest/gtest.h>

#include <string>

namespace quillock::platform {
namespace {

// The wipe helper: every byte the buffer holds, spare room included, is zero
// afterwards, and the text is empty but keeps its buffer (nothing freed unwiped).
TEST(WipeMemoryTest, OverwritesTheWholeBufferOfAText) {
  for (std::size_t length : {0u, 5u, 15u, 16u, 20u, 255u}) {
    std::string text(length, 'Q');
    text.reserve(length + 40);
    const char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    for (std::size_t i = length; i < capacity; ++i) text.push_back('R');  // fill the spare room
    text.resize(length);
    WipeMemory(text);
    EXPECT_TRUE(text.empty()) << length;
    EXPECT_EQ(text.data(), buffer) << length;
    EXPECT_EQ(text.capacity(), capacity) << length;
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < capacity; ++i) nonZero += buffer[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u) << length;
  }
}

}  // namespace
}  // namespace quillock::platform
