// MappedFile: the bytes of a file through a mapping, and copies that fail, not crash, once the
// file is cut shorter under it.
#include "runtime/file_system/mapped_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <string>

#include "fault_file_system.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The bytes repeat every 53, which does not divide 4096: byte 4096 is 'A' + 15, not 'A'. A copy
// taken from the wrong page therefore shows up as different text.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 53);
  return bytes;
}

class MappedFileTest : public ::testing::Test {
 protected:
  // Leaves the descriptor in fd_ for the destructor to close, so a test calls this at most once.
  // EXPECT is used because a gtest ASSERT does not compile in a function that returns a value.
  int OpenForReading(const std::string& name) {
    fd_ = fs_.Open(path(name), kOpenRead, 0);
    EXPECT_GE(fd_, 0);
    return fd_;
  }
  ~MappedFileTest() override {
    if (fd_ >= 0) fs_.Close(fd_);
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  TempDir dir_;
  FileSystem& fs_ = RealFileSystem();
  int fd_ = -1;
};

TEST_F(MappedFileTest, CopiesTheBytesFromAnyOffset) {
  const std::string bytes = Pattern(3 * 4096 + 100);
  WriteFile(path("m"), bytes);
  const MappedFile map(fs_, OpenForReading("m"), bytes.size());
  ASSERT_TRUE(map.mapped());
  EXPECT_EQ(map.size(), bytes.size());
  // With 4096-byte pages, {4095, 2} takes the last byte of one page and the first of the next,
  // {5000, 7000} crosses 8192, and the last pair ends in a page that the file fills only partly.
  for (const auto& [offset, size] : {std::pair<std::size_t, std::size_t>{0, 1}, {0, bytes.size()}, {4095, 2},
                                     {5000, 7000}, {bytes.size() - 1, 1}}) {
    std::string copy(size, '\0');
    ASSERT_TRUE(map.Copy(copy.data(), offset, size));
    EXPECT_EQ(copy, bytes.substr(offset, size)) << offset;
    std::string looked;
    ASSERT_TRUE(map.Look(offset, size, [&looked](std::string_view in_place) { looked = in_place; }));
    EXPECT_EQ(looked, bytes.substr(offset, size)) << offset;
  }
}

TEST_F(MappedFileTest, IsNotMappedWhenEmptyTooLargeOrRefused) {
  WriteFile(path("m"), "abc");
  const int fd = OpenForReading("m");
  EXPECT_FALSE(MappedFile(fs_, fd, 0).mapped());
  EXPECT_FALSE(MappedFile(fs_, fd, MappedFile::kLargest + 1).mapped());
  testing::FaultFileSystem refusing;
  refusing.FailOn("Map", "", ENODEV);
  EXPECT_FALSE(MappedFile(refusing, fd, 3).mapped());
  // The same descriptor maps here, so the refusals above came from the size or the injected fault,
  // not from the file.
  EXPECT_TRUE(MappedFile(fs_, fd, 3).mapped());
}

#if !defined(_WIN32)
TEST_F(MappedFileTest, ACopyPastTheEndOfAFileCutShorterFailsAndLaterCopiesStillWork) {
  const std::string bytes = Pattern(4 * 4096);
  WriteFile(path("m"), bytes);
  const MappedFile map(fs_, OpenForReading("m"), bytes.size());
  ASSERT_TRUE(map.mapped());
  // The mapping still spans 16384 bytes, but only the first 4096 have file behind them. Touching a
  // later page raises SIGBUS.
  std::filesystem::resize_file(path("m"), 4096);
  std::string copy(4096, '\0');
  // Twice: the fault of the first does not leave the signal blocked for the second.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(map.Copy(copy.data(), 2 * 4096, 4096));
    EXPECT_FALSE(map.Copy(copy.data(), 4000, 200));  // begins in bytes that are still there
    std::size_t sum = 0;
    // Look hands out the mapped bytes themselves, so the fault strikes inside the callback, and
    // only if the callback reads them.
    const auto add_up = [&sum](std::string_view in_place) {
      for (char c : in_place) sum += static_cast<unsigned char>(c);
    };
    EXPECT_FALSE(map.Look(2 * 4096, 4096, add_up));
    EXPECT_FALSE(map.Look(4000, 200, add_up));
    ASSERT_TRUE(map.Copy(copy.data(), 0, 4096));
    EXPECT_EQ(copy, bytes.substr(0, 4096));
  }
  // A look that throws leaves no jump behind: a later fault outside any look is not caught by it.
  EXPECT_THROW(map.Look(0, 10, [](std::string_view) { throw std::runtime_error("stop"); }), std::runtime_error);
  // Offset 12288 is past the cut, so this callback faults in a fresh Look after one that ended by
  // an exception. The volatile read cannot be optimised away; without a read there would be no
  // fault.
  EXPECT_FALSE(map.Look(3 * 4096, 10, [](std::string_view in_place) { volatile char c = in_place[0]; (void)c; }));
}

void SomeoneElsesHandler(int) {}

TEST_F(MappedFileTest, PutsBackTheSignalHandlerItReplaced) {
  struct sigaction mine {}, before {}, after {};
  mine.sa_handler = SomeoneElsesHandler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGBUS, &mine, &before), 0);
  WriteFile(path("m"), "abc");
  {
    const MappedFile map(fs_, OpenForReading("m"), 3);
    ASSERT_TRUE(map.mapped());
    // Two mappings live at once, so the second is made while the first one's handler is already
    // installed. The test's own handler must still be back after both are gone.
    const MappedFile second(fs_, fd_, 3);
    struct sigaction during {};
    sigaction(SIGBUS, nullptr, &during);
    EXPECT_NE(during.sa_handler, SomeoneElsesHandler);
  }
  // One call does both jobs: it reports the handler in force after the mappings and restores the
  // one from before the test.
  sigaction(SIGBUS, &before, &after);
  EXPECT_EQ(after.sa_handler, SomeoneElsesHandler);
}
#else
TEST_F(MappedFileTest, NoOneCanCutAFileWhileItIsMapped) {
  WriteFile(path("m"), Pattern(8192));
  const int writer = fs_.Open(path("m"), kOpenReadWrite, 0);
  ASSERT_GE(writer, 0);
  {
    const MappedFile map(fs_, OpenForReading("m"), 8192);
    ASSERT_TRUE(map.mapped());
    EXPECT_LT(fs_.Truncate(writer, 100), 0);
  }
  // fd_ is still open here, so it was the mapping, not the open descriptor, that made the first
  // Truncate fail.
  EXPECT_EQ(fs_.Truncate(writer, 100), 0);
  fs_.Close(writer);
}
#endif

}  // namespace
}  // namespace mbx
