// The hashes of a text's sectors gathered from the reads that go by: complete only when every
// byte was seen, whatever the pieces.
#include "mailorder/sector_hashes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/hash.h"

namespace mbx {
namespace {

TEST(SectorHashes, CompleteOnlyWhenEveryByteOfTheTextWasSeen) {
  std::string text(1300, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 19);
  const std::vector<std::uint64_t> expected = {Hash64(text.substr(0, 512)), Hash64(text.substr(512, 512)),
                                               Hash64(text.substr(1024))};
  using Reads = std::vector<std::pair<std::int64_t, std::int64_t>>;  // offset, size
  const struct {
    const char* name;
    Reads reads;
    std::int64_t length;
    bool complete;
  } cases[] = {
      {"one read", {{0, 1300}}, 1300, true},
      {"pieces across sectors", {{0, 100}, {100, 700}, {800, 500}}, 1300, true},
      {"a piece read again", {{0, 900}, {300, 1000}}, 1300, true},
      {"a gap", {{0, 500}, {600, 700}}, 1300, false},
      {"the end never read", {{0, 1200}}, 1300, false},
      {"more read than the text holds, the last sector whole", {{0, 1300}}, 1024, true},
      {"more read than the text holds, mid-sector", {{0, 1300}}, 1000, false},
  };
  for (const auto& c : cases) {
    SectorHashes hashes;
    for (const auto& [offset, size] : c.reads) {
      hashes.Add(offset, std::string_view(text).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    }
    hashes.Finish(c.length);
    EXPECT_EQ(hashes.complete(), c.complete) << c.name;
    if (!hashes.complete()) continue;
    const std::vector<std::uint64_t> want(expected.begin(),
                                          expected.begin() + (c.length + 511) / 512);
    EXPECT_EQ(hashes.hashes(), want) << c.name;
  }
}

}  // namespace
}  // namespace mbx
