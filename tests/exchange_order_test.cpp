#include "ordering/exchange_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "literal_exchange_sort.h"

namespace mbx {
namespace {

using testing::LiteralExchangeSort;

std::vector<SortKey> Days(const std::vector<int>& days) {
  std::vector<SortKey> keys;
  for (int d : days) keys.push_back({d, 0.0});
  return keys;
}

TEST(ExchangeOrder, ReproducesTheExamples) {
  // C, A, B ends as A, B, C.
  EXPECT_EQ(ExchangeOrder(Days({3, 1, 2})), (std::vector<std::int32_t>{1, 2, 0}));
  // B1, B2, A ends as A, B2, B1.
  EXPECT_EQ(ExchangeOrder(Days({2, 2, 1})), (std::vector<std::int32_t>{2, 1, 0}));
  // Same day: the time decides; equal keys compared directly keep their places.
  EXPECT_EQ(ExchangeOrder(std::vector<SortKey>{{5, 7200.0}, {5, 3600.0}}), (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(ExchangeOrder(std::vector<SortKey>{{5, 3600.0}, {5, 3600.0}}), (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(ExchangeOrder({}).empty());
  EXPECT_EQ(ExchangeOrder(Days({9})), (std::vector<std::int32_t>{0}));
}

// Times of every sign and fraction, zero of either sign among them (equal keys), and days below
// zero: the order the literal sort gives, in every order of the keys.
TEST(ExchangeOrder, MatchesTheLiteralSortOnNegativeFractionalAndSignedZeroKeys) {
  std::vector<SortKey> keys = {{1, -3600.0}, {1, -0.0}, {1, 0.0}, {1, 0.5}, {1, 1.0}, {-7, 0.0}, {-7, -0.0}};
  // An order of the keys that tells -0 from 0, so that the permutations cover both.
  const auto before = [](const SortKey& a, const SortKey& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.time != b.time) return a.time < b.time;
    return std::signbit(a.time) && !std::signbit(b.time);
  };
  std::sort(keys.begin(), keys.end(), before);
  int permutations = 0;
  do {
    ASSERT_EQ(ExchangeOrder(keys), LiteralExchangeSort(keys));
    ++permutations;
  } while (std::next_permutation(keys.begin(), keys.end(), before));
  EXPECT_EQ(permutations, 5040);
}

TEST(ExchangeOrder, MatchesTheLiteralSortOnEveryArrayOverFourValuesUpToLengthNine) {
  for (int length = 0; length <= 9; ++length) {
    std::vector<int> digits(static_cast<std::size_t>(length), 0);
    for (;;) {
      const auto keys = Days(digits);
      ASSERT_EQ(ExchangeOrder(keys), LiteralExchangeSort(keys)) << ::testing::PrintToString(digits);
      int i = 0;
      while (i < length && ++digits[static_cast<std::size_t>(i)] == 4) digits[static_cast<std::size_t>(i++)] = 0;
      if (i == length) break;
    }
  }
}

std::vector<SortKey> Shaped(std::mt19937& rng, int shape, int n) {
  std::vector<SortKey> keys(static_cast<std::size_t>(n));
  const int values = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < n; ++i) {
    int day;
    switch (shape) {
      case 0: day = static_cast<int>(rng() % static_cast<unsigned>(values)); break;          // few values
      case 1: day = static_cast<int>(rng() % 1000000); break;                               // few ties
      case 2: day = i / 3; break;                                                           // sorted, ties
      case 3: day = (n - i) / 2; break;                                                     // reversed
      case 4: day = rng() % 20 == 0 ? static_cast<int>(rng() % 1000) : i; break;            // nearly sorted
      case 5: day = i % 7; break;                                                           // sawtooth
      case 6: day = std::min(i, n - i); break;                                              // organ pipe
      default: day = i < n / 2 ? static_cast<int>(rng() % 5) : 1000; break;                 // a block of the largest
    }
    keys[static_cast<std::size_t>(i)] = {day, static_cast<double>(rng() % 3) * 60.0};
  }
  return keys;
}

TEST(ExchangeOrder, MatchesTheLiteralSortOnRandomArraysOfManyShapes) {
  std::mt19937 rng(20261220);
  for (int trial = 0; trial < 4000; ++trial) {
    const int shape = trial % 8;
    const int n = static_cast<int>(rng() % 300);
    const auto keys = Shaped(rng, shape, n);
    ASSERT_EQ(ExchangeOrder(keys), LiteralExchangeSort(keys)) << "shape " << shape << " n " << n;
  }
}

TEST(ExchangeOrder, MatchesTheLiteralSortAtFullSize) {
  std::mt19937 rng(7);
  for (int shape : {0, 4, 7}) {
    const auto keys = Shaped(rng, shape, 32767);
    ASSERT_EQ(ExchangeOrder(keys), LiteralExchangeSort(keys)) << "shape " << shape;
  }
}

}  // namespace
}  // namespace mbx
