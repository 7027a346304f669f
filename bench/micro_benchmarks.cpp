// Micro-benchmarks of the hot pieces: the line reader, the plain-line scan, the keys, and the sort
// order.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "keys/day_number.h"
#include "keys/text_value.h"
#include "keys/time_key.h"
#include "mail_file/mail_reader.h"
#include "mail_file/plain_lines.h"
#include "ordering/exchange_order.h"

namespace {

using namespace mbx;

void BM_ReadLine(benchmark::State& state) {
  char path[] = "/tmp/mbxbench.XXXXXX";
  const int fd = mkstemp(path);
  std::string text;
  for (int i = 0; text.size() < (8u << 20); ++i) {
    text += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + "\r\n";
  }
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) state.SkipWithError("write");
  close(fd);
  std::string scratch;
  for (auto _ : state) {
    MailReader reader(RealFileSystem(), path);
    std::size_t bytes = 0;
    while (!reader.AtEnd()) bytes += reader.ReadLine(scratch).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  unlink(path);
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

// Crossing plain lines in memory, as the index update and the rewrite do between header lines.
void BM_SkipPlainLines(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (8u << 20); ++i) {
    text += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + "\r\n";
  }
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t stops = 0;
    while ((p = SkipPlainLines(p, end)) != end) {  // a line that may matter: step over it
      ++stops;
      p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
    }
    benchmark::DoNotOptimize(stops);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SkipPlainLines)->Unit(benchmark::kMillisecond);

void BM_TextValue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TextValue("98"));
}
BENCHMARK(BM_TextValue);

void BM_DayNumber(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DayNumber("98/03/15"));
}
BENCHMARK(BM_DayNumber);

void BM_TimeKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TimeKey("12:34:56"));
}
BENCHMARK(BM_TimeKey);

std::vector<SortKey> Keys(int shape, int n) {
  std::mt19937 rng(static_cast<unsigned>(shape));
  std::vector<SortKey> keys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    int day;
    switch (shape) {
      case 0: day = static_cast<int>(rng() % 1000000); break;  // random, few ties
      case 1: day = static_cast<int>(rng() % 8); break;        // many ties
      case 2: day = i; break;                                  // sorted
      case 3: day = n - i; break;                              // reversed
      default: day = rng() % 100 == 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : i; break;  // nearly sorted
    }
    keys[static_cast<std::size_t>(i)] = {day, static_cast<double>(rng() % 4)};
  }
  return keys;
}

void BM_ExchangeOrder(benchmark::State& state) {
  const auto keys = Keys(static_cast<int>(state.range(0)), 32767);
  for (auto _ : state) benchmark::DoNotOptimize(ExchangeOrder(keys));
}
// 0 random, 1 many ties, 2 sorted, 3 reversed, 4 nearly sorted
BENCHMARK(BM_ExchangeOrder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
