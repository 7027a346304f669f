#include "mail_file/offset_index.h"
#include "mail_file/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;
using testing::ReadFile;
using testing::TempDir;

TEST(RecordFile, CreatesWithTheGivenBitsAndReadsZerosBeyondTheEnd) {
  TempDir dir;
  {
    RecordFile file(RealFileSystem(), dir / "x.v$$", 4, 0640, std::nullopt);
    EXPECT_EQ(file.Length(), 0);
    EXPECT_EQ(file.ReadRecord(3), std::string(4, '\0'));
    file.WriteRecord(2, EncodePosition(0x01020304));
    EXPECT_EQ(file.Length(), 8);
    EXPECT_EQ(DecodePosition(file.ReadRecord(2)), 0x01020304);
    EXPECT_EQ(FatalNumberOf([&] { file.ReadRecord(0); }), 63);
    EXPECT_EQ(FatalNumberOf([&] { file.WriteRecord(-32768, "abcd"); }), 63);
  }
  EXPECT_EQ(ReadFile(dir / "x.v$$"), std::string("\0\0\0\0\x04\x03\x02\x01", 8));
  struct stat st;
  ASSERT_EQ(stat((dir / "x.v$$").c_str(), &st), 0);
#if defined(_WIN32)
  // Windows keeps one permission, the read-only attribute: a writable file is 0666 there.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
#else
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

// Compared block by block: a byte that differs in any block, also past the first 64 KiB, or bytes
// past the end of the file, and the file does not hold them; records still pending count.
TEST(RecordFile, HoldsTheBytesGivenOnlyWhenEveryOneIsThere) {
  TempDir dir;
  RecordFile file(RealFileSystem(), dir / "t.t$$", 80, 0600, std::nullopt);
  std::string records;
  for (int i = 0; i < 2000; ++i) records += std::string(79, static_cast<char>('a' + i % 26)) + '\n';
  file.WriteRecords(1, records);  // pending, not yet written
  EXPECT_TRUE(file.Holds(1, records));
  EXPECT_TRUE(file.Holds(1, ""));
  EXPECT_TRUE(file.Holds(3, std::string_view(records).substr(160)));
  for (const std::size_t at : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, records.size() - 1}) {
    std::string changed = records;
    changed[at] = '!';
    EXPECT_FALSE(file.Holds(1, changed)) << at;
  }
  EXPECT_FALSE(file.Holds(1, records + std::string(80, 'z')));
  EXPECT_EQ(FatalNumberOf([&] { file.Holds(0, records); }), 63);
}

TEST(RecordFile, BufferedAppendsReachTheFileOnCloseAndOnDestruction) {
  TempDir dir;
  {
    RecordFile file(RealFileSystem(), dir / "t.t$$", 80, 0600, std::nullopt);
    for (int r = 1; r <= 100; ++r) file.WriteRecord(r, std::string(80, static_cast<char>('A' + r % 26)));
    file.WriteRecord(5, std::string(80, '#'));  // out of sequence
    EXPECT_EQ(file.Length(), 8000);
  }
  const std::string bytes = ReadFile(dir / "t.t$$");
  ASSERT_EQ(bytes.size(), 8000u);
  EXPECT_EQ(bytes.substr(4 * 80, 80), std::string(80, '#'));
  EXPECT_EQ(bytes.substr(99 * 80, 80), std::string(80, 'W'));
}

}  // namespace
}  // namespace mbx
