// RewriteWriter: the bytes it writes, the positions it gives the fresh index, the written text it
// reads back, and writes the file system takes only in part or not at all.
#include "ordering/rewrite_writer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;
using testing::Header;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Takes at most `most` bytes of each Append; 0 or a negative `result` is returned instead once
// `fail_after` calls have gone by.
class ShortWrites : public FileSystemWrapper {
 public:
  std::size_t most = 7;
  int fail_after = -1;
  long result = 0;
  int appends = 0;
  long Append(int fd, const void* buffer, std::size_t size) override {
    if (fail_after >= 0 && appends++ >= fail_after) return result;
    return FileSystemWrapper::Append(fd, buffer, std::min(size, most));
  }
};

class RewriteWriterTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.path() + "/r.ml_"; }
  TempDir dir_;
};

// A mail file of one entry: its header line, a subject line and a body line long enough that
// copying the entry crosses the writer's buffer; and what the update gathers of it.
struct OneEntry {
  explicit OneEntry(const std::string& path)
      : header(Header("98/03/15", "08:00:00")), text(header + "\r\nSubject:      B\r\n" + std::string(1500000, 'b') + "\r\n") {
    WriteFile(path, text);
    old.Line(header, 1, true);
    old.Line("Subject:      B", static_cast<std::int64_t>(header.size()) + 3, true);
    old.Finish();
  }
  std::string header, text;
  FreshIndex old;
};

TEST_F(RewriteWriterTest, WritesLinesWithCrLfEntriesAndBytesAsTheyAre) {
  OneEntry mail_file(dir_.path() + "/m.ml");
  MailReader mail(RealFileSystem(), dir_.path() + "/m.ml");
  mail.MapFile();
  RewriteWriter writer(RealFileSystem(), path(), 0644, std::nullopt);
  writer.WriteLine("first");
  writer.WriteLine("");
  writer.WriteEntry(mail, 1, static_cast<std::int64_t>(mail_file.text.size()) + 1, mail_file.old, 0);
  writer.WriteBytes("\x1A" "tail");
  const std::string expected = "first\r\n\r\n" + mail_file.text + "\x1Atail";
  EXPECT_EQ(writer.Size(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(writer.Commit(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(ReadFile(path()), expected);
}

TEST_F(RewriteWriterTest, PositionsGivenToTheFreshIndexCountFromTheTextOffset) {
  OneEntry mail_file(dir_.path() + "/m.ml");
  MailReader mail(RealFileSystem(), dir_.path() + "/m.ml");  // read, not mapped
  const std::string& header = mail_file.header;
  FreshIndex fresh;
  RewriteWriter writer(RealFileSystem(), path(), 0644, std::nullopt);
  writer.SetTextOffset(512);
  writer.GatherInto(&fresh);
  writer.WriteLine("before");                                  // at 513
  writer.WriteLine(header);                                    // at 521
  writer.WriteLine("Subject:      A");
  const std::int64_t entry_at = writer.TextSize() + 1;
  writer.WriteEntry(mail, 1, static_cast<std::int64_t>(mail_file.text.size()) + 1, mail_file.old, 0);
  writer.GatherInto(nullptr);
  writer.WriteLine(header);  // not gathered
  fresh.Finish();
  ASSERT_EQ(fresh.count(), 2u);
  EXPECT_EQ(fresh.position(0), 521);
  EXPECT_EQ(fresh.position(1), entry_at);
  EXPECT_EQ(fresh.title(1), mail_file.old.title(0));
  EXPECT_EQ(writer.TextSize(), 512 + writer.Size());
  writer.Commit();
  // The file itself holds only what was written, from its own start.
  const std::string written = ReadFile(path());
  EXPECT_EQ(written.substr(0, 8), "before\r\n");
  EXPECT_EQ(written.substr(static_cast<std::size_t>(entry_at - 513), mail_file.text.size()), mail_file.text);
}

TEST_F(RewriteWriterTest, WrittenTextReadsBackWhatWasWrittenBufferedBytesIncluded) {
  RewriteWriter writer(RealFileSystem(), path(), 0644, std::nullopt);
  std::string expected;
  for (int i = 0; i < 4000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), 'x');
    writer.WriteLine(line);
    expected += line + "\r\n";
  }
  ASSERT_GT(expected.size(), std::size_t{1} << 20);  // some of it flushed, some still buffered
  const TextReader text = writer.WrittenText();
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{12345}, static_cast<std::int64_t>(expected.size()) - 10}) {
    std::string got(100, '\0');
    const std::size_t n = text(offset, got.data(), got.size());
    const std::string want = expected.substr(static_cast<std::size_t>(offset), 100);
    EXPECT_EQ(n, want.size()) << offset;
    EXPECT_EQ(got.substr(0, n), want) << offset;
  }
  EXPECT_EQ(writer.Commit(), static_cast<std::int64_t>(expected.size()));
}

TEST_F(RewriteWriterTest, ShortWritesAreCarriedOnAndNoWriteAtAllIsFatal) {
  {
    ShortWrites fs;
    RewriteWriter writer(fs, path(), 0644, std::nullopt);
    writer.WriteLine(std::string(100, 'a'));
    writer.WriteLine("b");
    EXPECT_EQ(writer.Commit(), 105);
    EXPECT_EQ(ReadFile(path()), std::string(100, 'a') + "\r\nb\r\n");
  }
  // A disk that takes a few bytes and then none (full), or fails outright.
  for (const long result : {0L, static_cast<long>(-ENOSPC), static_cast<long>(-EIO)}) {
    SCOPED_TRACE(result);
    ShortWrites fs;
    fs.fail_after = 3;
    fs.result = result;
    const int number = FatalNumberOf([&] {
      RewriteWriter writer(fs, path(), 0644, std::nullopt);
      writer.WriteLine(std::string(100, 'a'));
      writer.Commit();
    });
    EXPECT_EQ(number, result == 0 ? 61 : FatalErrorNumberFor(static_cast<int>(-result), FileOperation::kWrite));
    EXPECT_EQ(ReadFile(path()), std::string(21, 'a'));
  }
}

}  // namespace
}  // namespace mbx
