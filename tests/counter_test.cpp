#include "runtime/text/counter.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(IncrementCounter, AddsOneAndWrapsPast32767) {
  EXPECT_EQ(IncrementCounter(0), 1);
  EXPECT_EQ(IncrementCounter(-1), 0);
  EXPECT_EQ(IncrementCounter(32766), 32767);
  EXPECT_EQ(IncrementCounter(32767), -32768);
  EXPECT_EQ(IncrementCounter(-32768), -32767);
}

}  // namespace
}  // namespace mbx
