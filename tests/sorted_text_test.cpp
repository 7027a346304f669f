// The sorted text gathered through a mapping of the mail file: the same result as by reads, no
// read per entry, and a mail file cut shorter under the mapping stops the run without loss.
#include "ordering/sorted_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fault_file_system.h"
#include "ordering/order_mail_files.h"
#include "run_fixture.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::FaultFileSystem;
using testing::ReadFile;
using testing::StringSink;
using testing::TempDir;
using testing::WriteFile;

// `count` (at most 28 * 24) entries of about `size` bytes, in an order far from the date order.
std::string Shuffled(int count, std::size_t size = 200) {
  std::string text;
  for (int i = count - 1; i >= 0; --i) {
    char date[16], time[16];  // room for any int, as the compiler cannot tell the range
    std::snprintf(date, sizeof date, "98/03/%02d", 1 + i % 28);
    std::snprintf(time, sizeof time, "%02d:00:00", i / 28);
    const std::string number = std::to_string(i);
    text += Entry(date, time, "S" + number, {"body of " + number, std::string(size - 80, static_cast<char>('a' + i % 26))});
  }
  return text;
}

// The seam with a hook run right after the mail file is mapped.
class MapHookFileSystem : public FaultFileSystem {
 public:
  std::function<void()> after_map;
  int Map(int fd, std::size_t size, FileMapping* mapping) override {
    const int rc = FaultFileSystem::Map(fd, size, mapping);
    if (rc == 0 && after_map) after_map();
    return rc;
  }
};

class SortedTextTest : public testing::RunFixture<MapHookFileSystem> {
 protected:
  int ReadsOfMailFile() const {
    return static_cast<int>(std::count(fs_.log.begin(), fs_.log.end(), std::string("ReadAt INBOX.ML")));
  }
};

TEST_F(SortedTextTest, MappedAndReadGatherTheSameTextIndexesAndScreenAndOnlyTheMappedOneReadsNotPerEntry) {
  // Larger than the reader's 1 MB window, which would otherwise hold the whole text at once.
  constexpr int kEntries = 400;
  const std::string text = Shuffled(kEntries, 4000);
  struct Result {
    std::string mail, offsets, titles, screen;
    int reads;
    bool operator==(const Result&) const = default;
  };
  const auto run = [&](bool map) {
    WriteFile("INBOX.ML", text);
    std::filesystem::remove("INBOX.v$$");
    std::filesystem::remove("INBOX.t$$");
    fs_.log.clear();
    sink_.text.clear();
    if (!map) fs_.FailOn("Map", "INBOX.ML", ENODEV);
    EXPECT_EQ(Run(), 0);
    fs_.FailOn("", "", 0);
    return Result{ReadFile("INBOX.ML"), ReadFile("INBOX.v$$"), ReadFile("INBOX.t$$"), sink_.text, ReadsOfMailFile()};
  };
  const Result read = run(false);
  const Result mapped = run(true);
  ASSERT_NE(read.mail, text);
  EXPECT_EQ(read.mail.size(), text.size());
  EXPECT_EQ(mapped.mail, read.mail);
  EXPECT_EQ(mapped.offsets, read.offsets);
  EXPECT_EQ(mapped.titles, read.titles);
  EXPECT_EQ(mapped.screen, read.screen);
  // Read: one read at least for each entry moved; mapped: only the index update's and the
  // replacement's, a few for each megabyte.
  EXPECT_GE(read.reads, kEntries);
  EXPECT_LT(mapped.reads, 20);
}

#if !defined(_WIN32)
// A writer that ignores the lock cuts the mail file while it is mapped. Windows lets no one cut a
// file that is mapped (nor open the locked mail file for writing), so this is POSIX only.
TEST_F(SortedTextTest, AMailFileCutShorterUnderTheMappingStopsTheRunWith70AndLosesNothing) {
  const std::string text = Shuffled(300);
  ASSERT_GT(text.size(), 40000u);  // many pages
  // Cut to nothing, to a page boundary, within the last page (its missing bytes read as zeros).
  for (const std::size_t cut : {std::size_t{0}, std::size_t{8192}, text.size() - 7}) {
    SCOPED_TRACE(cut);
    WriteFile("INBOX.ML", text);
    std::filesystem::remove("INBOX.v$$");
    std::filesystem::remove("INBOX.t$$");
    fs_.after_map = [cut] { std::filesystem::resize_file("INBOX.ML", cut); };
    EXPECT_EQ(Run(), 70);
    fs_.after_map = nullptr;
    EXPECT_EQ(ReadFile("INBOX.ML"), text.substr(0, cut));
    EXPECT_FALSE(Exists("INBOX.ml_"));
    EXPECT_FALSE(Exists("INBOX.ml="));
  }
}
#endif

}  // namespace
}  // namespace mbx
