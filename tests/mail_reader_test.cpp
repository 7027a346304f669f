#include "mail_file/mail_reader.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;
using testing::TempDir;
using testing::WriteFile;

struct Line {
  std::string text;
  std::int64_t position_after;
};

// The lines of a file, read through a buffer of `buffer_size` bytes, from the file or through a
// mapping of it.
std::vector<Line> ReadAll(const std::string& path, std::size_t buffer_size = kIoBlockSize, bool mapped = false) {
  MailReader reader(RealFileSystem(), path, 0, buffer_size);
  if (mapped) reader.MapFile();
  std::vector<Line> lines;
  std::string scratch;
  while (!reader.AtEnd()) {
    const std::string line(reader.ReadLine(scratch));
    lines.push_back({line, reader.CurrentPosition()});
  }
  return lines;
}

// Each case is read through the full buffer and through buffers of 1 to 8 bytes, so that every
// rule also meets the buffer's end between the bytes it looks at (a CR and its LF, an LF and the
// CR after it).
TEST(MailReader, FollowsTheLineRulesWhereverTheBufferEnds) {
  const struct {
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"A\r\nB", {{"A", 4}, {"B", 5}}},
      {"A\rB\r\n", {{"A", 3}, {"B", 6}}},
      {"A\r\r\n", {{"A", 3}, {"", 5}}},
      {"A\nB\nC\n", {{"A\nB\nC\n", 7}}},              // LF alone never ends a line
      {"A\n\rB\r\n", {{"A\n\rB", 7}}},                // a CR right after an LF is ordinary
      {"A\n\r\rB", {{"A\n\r", 5}, {"B", 6}}},        // but the next CR ends the line
      {std::string("A\0B\r\n", 5), {{"AB", 6}}},      // NUL bytes are dropped
      {"A\r\nB\x1A" "C\r\nD", {{"A", 4}, {"B", 5}}},  // the text ends at 1Ah; the position stays on it
      {"A\r\n\x1A", {{"A", 4}}},
      {"\r\n", {{"", 3}}},
      {"A\r", {{"A", 3}}},
  };
  TempDir dir;
  std::vector<std::size_t> buffer_sizes = {kIoBlockSize};
  for (std::size_t size = 1; size <= 8; ++size) buffer_sizes.push_back(size);
  for (const auto& c : cases) {
    WriteFile(dir / "m.ml", c.bytes);
    for (const std::size_t buffer_size : buffer_sizes) {
      for (const bool mapped : {false, true}) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + ", buffer of " + std::to_string(buffer_size) + " bytes" +
                     (mapped ? ", mapped" : ""));
        const auto lines = ReadAll(dir / "m.ml", buffer_size, mapped);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(lines[i].text, c.lines[i].text) << "line " << i;
          EXPECT_EQ(lines[i].position_after, c.lines[i].position_after) << "line " << i;
        }
      }
    }
  }
}
TEST(MailReader, LineNumberAtCountsLinesByTheLineRules) {
  TempDir dir;
  const struct {
    std::string text;
    std::int64_t position;
    std::int64_t line;
  } cases[] = {
      {"MAIL", 1, 1},
      {"a\r\nb\r\nMAIL", 7, 3},
      {"a\nb\rMAIL", 5, 2},       // "a\nb" is one line
      {"\r\n\r\nMAIL", 5, 3},
      {"a\r\rMAIL", 4, 3},        // two CRs: two lines, the second empty
      {"abc\r\nMAIL", 2, 1},      // inside the first line
  };
  for (const auto& c : cases) {
    WriteFile(dir / "BOX.ML", c.text);
    EXPECT_EQ(LineNumberAt(RealFileSystem(), dir / "BOX.ML", c.position), c.line) << ::testing::PrintToString(c.text);
  }
}

TEST(MailReader, ReadingAfterTheEndIsFatalErrorSixtyTwo) {
  TempDir dir;
  WriteFile(dir / "empty.ml", "");
  MailReader empty(RealFileSystem(), dir / "empty.ml");
  EXPECT_TRUE(empty.AtEnd());
  std::string line;
  EXPECT_EQ(FatalNumberOf([&] { empty.ReadLine(line); }), 62);

  WriteFile(dir / "m.ml", "A\r\nB\x1A" "C");
  MailReader reader(RealFileSystem(), dir / "m.ml");
  std::string scratch;
  line = reader.ReadLine(scratch);
  line = reader.ReadLine(scratch);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(FatalNumberOf([&] { reader.ReadLine(line); }), 62);
  // Setting the position anew reads past the 1Ah.
  reader.SetPosition(6);
  EXPECT_FALSE(reader.AtEnd());
  line = reader.ReadLine(scratch);
  EXPECT_EQ(line, "C");
  reader.SetPosition(100);  // beyond the end is accepted; the read then fails
  EXPECT_EQ(FatalNumberOf([&] { reader.ReadLine(line); }), 62);
  EXPECT_EQ(FatalNumberOf([&] { reader.SetPosition(0); }), 63);
  EXPECT_EQ(reader.Length(), 6);
}

TEST(MailReader, SetPositionReadsFromAnyByte) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "line " + std::to_string(i) + "\r\n";
  WriteFile(dir / "big.ml", text);
  MailReader reader(RealFileSystem(), dir / "big.ml");
  std::string line, scratch;
  for (int i : {49999, 3, 40000, 4, 0, 12345}) {
    const std::size_t offset = text.find("line " + std::to_string(i) + "\r\n");
    reader.SetPosition(static_cast<std::int64_t>(offset) + 1, 64);
    line = reader.ReadLine(scratch);
    EXPECT_EQ(line, "line " + std::to_string(i));
  }
  reader.SetPosition(2);
  line = reader.ReadLine(scratch);
  EXPECT_EQ(line, "ine 0");
}

// Bytes as they are, mapped or read, from any offset: in place or through the buffer, up to its
// size, fewer at the end; reading lines afterwards starts where the caller says.
TEST(MailReader, LookAtGivesTheBytesAsTheyAreMappedOrRead) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  WriteFile(dir / "m.ml", text);
  for (const bool mapped : {false, true}) {
    MailReader reader(RealFileSystem(), dir / "m.ml", 0, 4096);
    if (mapped) reader.MapFile();
    const std::size_t n = text.size();
    for (const auto& [offset, size] : {std::pair<std::size_t, std::size_t>{0, 10}, {1000, 4096}, {7, 9000},
                                       {n - 5, 100}, {n, 10}}) {
      std::string looked = "unset";
      const std::size_t got = reader.LookAt(static_cast<std::int64_t>(offset), size,
                                            [&looked](std::string_view bytes) { looked = bytes; });
      const std::string expected = text.substr(offset, std::min<std::size_t>(size, 4096));
      EXPECT_EQ(got, expected.size()) << mapped << " " << offset;
      EXPECT_EQ(looked, expected) << mapped << " " << offset;
    }
    std::string scratch;
    reader.SetPosition(1);
    EXPECT_EQ(reader.ReadLine(scratch), "line 0") << mapped;
  }
}

TEST(MailReader, OpeningFailsAsTheCatalogueSays) {
  TempDir dir;
  EXPECT_EQ(FatalNumberOf([&] { MailReader r(RealFileSystem(), dir / "missing.ml"); }), 53);
  EXPECT_EQ(FatalNumberOf([&] { MailReader r(RealFileSystem(), dir.path()); }), 75);
}

}  // namespace
}  // namespace mbx
