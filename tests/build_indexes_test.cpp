#include "mail_file/offset_index.h"
#include "ordering/build_indexes.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <tuple>

#include "fault_file_system.h"
#include "mail_file/header_line.h"
#include "mail_file/record_file.h"
#include "ordering/build_indexes.h"
#include "ordering/build_indexes.h"
#include "reference_index.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::FatalNumberOf;
using testing::FaultFileSystem;
using testing::Header;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::StringSink;

class BuildIndexesTest : public ::testing::Test {
 protected:
  void Build() {
    entries_ = {};
    entries_ = BuildIndexes(context_, MailFileNames(base_));
    console_.Flush();
    EXPECT_EQ(entries_.positions, Offsets()) << "the entries handed on are the index's";
    // With the date and time columns of each header line.
    const std::string text = ReadFile(base_ + ".ml");
    ASSERT_EQ(entries_.key_texts.size(), entries_.positions.size());
    for (std::size_t i = 0; i < entries_.positions.size(); ++i) {
      const std::size_t start = static_cast<std::size_t>(entries_.positions[i]) - 1;
      std::string line = text.substr(start, text.find_first_of("\r\x1A", start) - start);
      std::erase(line, '\0');  // the line rules drop NUL bytes
      EXPECT_EQ(entries_.key_texts[i].date(), DateText(line)) << i;
      EXPECT_EQ(entries_.key_texts[i].time(), TimeText(line)) << i;
    }
  }
  // Writes `text` as the mail file and builds its indexes from none.
  void BuildAfresh(const std::string& text) {
    WriteFile(base_ + ".ml", text);
    std::remove((base_ + ".v$$").c_str());
    std::remove((base_ + ".t$$").c_str());
    Build();
  }
  std::vector<std::int32_t> Offsets() {
    const std::string bytes = ReadFile(base_ + ".v$$");
    std::vector<std::int32_t> positions;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) positions.push_back(DecodePosition(bytes.substr(i, 4)));
    return positions;
  }
  std::vector<std::string> Titles() {
    const std::string bytes = ReadFile(base_ + ".t$$");
    std::vector<std::string> titles;
    for (std::size_t i = 0; i + 80 <= bytes.size(); i += 80) titles.push_back(bytes.substr(i, 80));
    return titles;
  }
  // The indexes written from what a reading of the text gathers (as after a rewrite) stop with
  // `number` as the fresh build just made did, with the same files and the same screen.
  void ExpectWrittenFromGatheredAlike(int number) {
    console_.Flush();
    const std::string offsets = ReadFile(base_ + ".v$$"), titles = ReadFile(base_ + ".t$$"), screen = sink_.text;
    FreshIndex fresh;
    {
      MailReader mail(RealFileSystem(), base_ + ".ml");
      GatherFreshIndex(mail, fresh);
    }
    std::remove((base_ + ".v$$").c_str());
    std::remove((base_ + ".t$$").c_str());
    sink_.text.clear();
    EXPECT_EQ(FatalNumberOf([&] { WriteFreshIndexes(context_, MailFileNames(base_), fresh); }), number);
    console_.Flush();
    EXPECT_EQ(ReadFile(base_ + ".v$$"), offsets);
    EXPECT_EQ(ReadFile(base_ + ".t$$"), titles);
    EXPECT_EQ(sink_.text, screen);
  }
  // The positions of every header line, for checking against the index.
  static std::vector<std::int32_t> HeaderPositionsOf(const std::string& text) {
    std::vector<std::int32_t> positions;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      const std::string line = text.substr(start, end - start);
      if (IsHeaderLine(line)) positions.push_back(static_cast<std::int32_t>(start + 1));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return positions;
  }

  TempDir dir_;
  std::string base_ = dir_ / "INBOX";
  StringSink sink_;
  Console console_{25, Console::Kind::kStream, sink_, ""};
  RunContext context_{RealFileSystem(), console_};
  IndexedEntries entries_;
};

TEST_F(BuildIndexesTest, AFreshBuildIndexesEveryEntryAndShowsIt) {
  const std::string first = Entry("98/03/15", "12:00:00", "First subject", {"body one", "body two"}, "tail one");
  const std::string second = Entry("98/03/14", "09:00:00", "Second");
  WriteFile(base_ + ".ml", first + second);
#if !defined(_WIN32)
  chmod((base_ + ".ml").c_str(), 0640);
#endif
  Build();
  EXPECT_EQ(entries_.count(), 2);
  const auto length = std::to_string(first.size() + second.size());
  EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{1, static_cast<std::int32_t>(first.size() + 1)}));
  const std::string sent = "\x91\x97\x81\xA2 ";
  EXPECT_EQ(Titles(), (std::vector<std::string>{
                          sent + "tail one" + std::string(20, ' ') + "First subject" + std::string(34, ' '),
                          sent + std::string(28, ' ') + "Second" + std::string(41, ' ')}));
  EXPECT_EQ(sink_.text, " 1 / " + length + " \r\n 1 \r\n " + std::to_string(first.size() + 1) + " / " + length +
                            " \r\n 2 \r\n");
  ScreenModel& screen = console_.screen();
  const std::string row3 = "     " + std::to_string(first.size() + 1) + " / " + length + " ";
  EXPECT_EQ(screen.RowText(3).substr(0, row3.size()), row3);
  EXPECT_EQ(screen.RowText(4).substr(0, 4), " 2  ");
#if !defined(_WIN32)  // the index files take the mail file's permission bits
  for (const char* suffix : {".v$$", ".t$$"}) {
    struct stat st;
    ASSERT_EQ(stat((base_ + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << suffix;
  }
#endif
}

TEST_F(BuildIndexesTest, AnUpToDateIndexGetsNothingAndShowsNothing) {
  WriteFile(base_ + ".ml", Entry("98/03/15", "12:00:00", "A") + Entry("98/03/16", "12:00:00", "B"));
  Build();
  const std::string offsets = ReadFile(base_ + ".v$$");
  const std::string titles = ReadFile(base_ + ".t$$");
  sink_.text.clear();
  Build();
  EXPECT_EQ(sink_.text, "");
  EXPECT_EQ(ReadFile(base_ + ".v$$"), offsets);
  EXPECT_EQ(ReadFile(base_ + ".t$$"), titles);
  EXPECT_EQ(entries_.count(), 2);
}

TEST_F(BuildIndexesTest, AppendedEntriesGetTheNextRecords) {
  std::string text = Entry("98/03/15", "12:00:00", "A") + Entry("98/03/16", "12:00:00", "B");
  WriteFile(base_ + ".ml", text);
  Build();
  const std::string titles = ReadFile(base_ + ".t$$");
  text += Entry("98/01/01", "00:00:00", "C") + Entry("97/01/01", "00:00:00", "D");
  WriteFile(base_ + ".ml", text);
  Build();
  EXPECT_EQ(Offsets(), HeaderPositionsOf(text));
  EXPECT_EQ(entries_.count(), 4);
  ASSERT_EQ(Titles().size(), 4u);
  EXPECT_EQ(ReadFile(base_ + ".t$$").substr(0, 160), titles);
  EXPECT_EQ(Titles()[3].substr(33, 1), "D");
}

// An update resumes inside the last indexed header line; when that line begins with a NUL byte,
// the rest of it reads as a header line too, and must not become a second entry (the rewrite
// would then copy the line twice).
TEST_F(BuildIndexesTest, TheRestOfTheLastIndexedHeaderLineIsNeverIndexedAgain) {
  const std::string a = Entry("98/03/15", "12:00:00", "A");
  const std::string b = std::string(1, '\0') + Entry("98/03/16", "12:00:00", "B");
  const std::string c = Entry("98/03/01", "00:00:00", "C");
  WriteFile(base_ + ".ml", a + b);
  Build();
  const std::vector<std::int32_t> first = {1, static_cast<std::int32_t>(a.size() + 1)};
  EXPECT_EQ(Offsets(), first);
  WriteFile(base_ + ".ml", a + b + c);
  Build();
  EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{1, first[1], static_cast<std::int32_t>(a.size() + b.size() + 1)}));
  EXPECT_EQ(Titles().size(), 3u);
}

// The line after a header line is its subject line, also when it is a header line itself. An
// update reads the text as a fresh build does and keeps only records a fresh build writes, so it
// indexes a text as a fresh build does, wherever the indexed part of it ended.
TEST_F(BuildIndexesTest, AnUpdateIndexesHeaderChainsAsAFreshBuildDoes) {
  const auto h = [](int day, const std::string& tail = "") {
    return Header("98/03/" + std::to_string(10 + day), "12:00:00", tail) + "\r\n";
  };
  const std::string s = "Subject:      s\r\n", body = "body\r\n";
  const std::string wide = std::string(40, 'w');  // too long for a title record
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"two", {h(1), h(2), s, body}},
      {"three", {h(1), h(2), h(3), s, body}},
      {"four", {h(1), h(2), h(3), h(4), s}},
      {"after an entry", {h(1), s, body, h(2), h(3), s, body, h(4), s}},
      {"headers only", {h(1), h(2), h(3)}},
      {"a wide subject", {h(1), h(2, wide), s, body, h(3), s}},
      {"a wide header", {h(1), h(2), h(3, wide), s}},  // a fresh build stops at the third
  };
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& line : c.lines) text += line;
    const auto build = [&] {
      const int status = FatalNumberOf([&] { BuildIndexes(context_, MailFileNames(base_)); });
      return std::make_tuple(status, ReadFile(base_ + ".v$$"), ReadFile(base_ + ".t$$"));
    };
    WriteFile(base_ + ".ml", text);
    std::remove((base_ + ".v$$").c_str());
    std::remove((base_ + ".t$$").c_str());
    const auto fresh = build();
    std::string indexed;
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      // A part that ends in a header line gives that one an empty subject, which the whole text
      // does not: then the title index disagrees, and the update builds it again.
      indexed += c.lines[k];
      WriteFile(base_ + ".ml", indexed);
      std::remove((base_ + ".v$$").c_str());
      std::remove((base_ + ".t$$").c_str());
      build();
      WriteFile(base_ + ".ml", text);
      EXPECT_EQ(build(), fresh) << c.name << ", " << k + 1 << " lines indexed";
      EXPECT_EQ(build(), fresh) << c.name << ", " << k + 1 << " lines indexed, again";
    }
  }
}

TEST_F(BuildIndexesTest, TextWithoutHeaderLinesGetsNoRecord) {
  WriteFile(base_ + ".ml", "just text\r\nno headers\r\n");
  Build();
  EXPECT_TRUE(Offsets().empty());
  EXPECT_TRUE(testing::Exists(base_ + ".t$$"));
  EXPECT_EQ(ReadFile(base_ + ".t$$"), "");
}

TEST_F(BuildIndexesTest, AnEmptyMailFileHasNoEntriesAndIsNoError) {
  for (const std::string& text : {std::string(), std::string("\x1A" "MAIL          (\r\n")}) {
    WriteFile(base_ + ".ml", text);
    WriteFile(base_ + ".v$$", EncodePosition(1));  // stale
    EXPECT_EQ(FatalNumberOf([&] { Build(); }), 0);
    EXPECT_EQ(entries_.count(), 0);
    EXPECT_EQ(ReadFile(base_ + ".v$$"), "");
    EXPECT_EQ(ReadFile(base_ + ".t$$"), "");
  }
}

TEST_F(BuildIndexesTest, AHeaderEndingTheTextGetsAnEmptySubject) {
  const std::string first = Entry("98/03/15", "12:00:00", "A");
  WriteFile(base_ + ".ml", first + Header("98/03/16", "12:00:00", "cut"));
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 0);
  ASSERT_EQ(Titles().size(), 2u);
  EXPECT_EQ(Titles()[1], "\x91\x97\x81\xA2 cut" + std::string(25, ' ') + std::string(47, ' '));
  EXPECT_EQ(Offsets()[1], static_cast<std::int32_t>(first.size() + 1));
}

// An index is trusted only when its n records are the first n a fresh build of the text writes,
// in both files; otherwise both are emptied and written afresh, every header shown again. The
// title records given to each offset record below are those a header line there and the line
// after it would make (or 'x' where no header line starts), so that the offset records decide,
// except where the title index is the fault.
TEST_F(BuildIndexesTest, AnIndexIsTrustedOnlyWhenItIsTheStartOfAFreshBuild) {
  const std::string a = Entry("98/03/15", "12:00:00", "A", {"line"});
  const std::string b = Entry("98/03/14", "12:00:00", "B");
  const std::string c = Entry("98/03/13", "12:00:00", "C");  // as long as b
  const std::string lone = Header("98/03/16", "12:00:00") + "\r\n";
  const auto pa = 1, pb = static_cast<std::int32_t>(a.size() + 1), pc = static_cast<std::int32_t>(a.size() + b.size() + 1);
  const auto line_at = [](const std::string& text, std::size_t at) { return text.substr(at, text.find("\r\n", at) - at); };
  const auto titles_for = [&](const std::string& text, const std::vector<std::int32_t>& records) {
    std::string titles;
    for (const std::int32_t r : records) {
      const auto at = static_cast<std::size_t>(r - 1);
      const bool header = r >= 1 && at < text.size() && (at == 0 || text[at - 1] == '\n') && IsHeaderLine(line_at(text, at));
      const std::size_t next = text.find("\r\n", at) + 2;
      titles += header ? testing::ReferenceTitleRecord(line_at(text, at), next < text.size() ? line_at(text, next) : "")
                       : std::string(80, 'x');
    }
    return titles;
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<std::int32_t> records;
    std::string titles;  // none: titles_for the records
    bool trusted;
  } cases[] = {
      {"the start of a fresh build", a + b + c, {pa, pb}, "", true},
      {"in date order (an interrupted sort)", a + b + c, {pc, pb, pa}, "", false},
      {"not increasing", a + b + c, {pa, pa}, "", false},
      {"inside a line", a + b + c, {pa, pb + 3}, "", false},
      {"at a line that is no header", a + b + c, {pa, pb + static_cast<std::int32_t>(Header("", "").size()) + 2}, "", false},
      {"beyond the end (a shrunk file)", a + b + c, {pa, static_cast<std::int32_t>((a + b + c).size()) + 10}, "", false},
      {"position 0", a + b + c, {0}, "", false},
      {"an entry skipped before the first record", a + b + c, {pb, pc}, "", false},
      // The second header line is the subject line of the first; an update that examined it gave
      // it a record of its own.
      {"written under the old resume rule", lone + b, {pa, static_cast<std::int32_t>(lone.size()) + 1}, "", false},
      {"a title record zeroed by a power loss", a + b + c, {pa, pb},
       titles_for(a + b + c, {pa}) + std::string(80, '\0'), false},
      {"fewer title records", a + b + c, {pa, pb}, titles_for(a + b + c, {pa}) + std::string(40, ' '), false},
      {"equal entries swapped", a + c + b, {pa, pb}, titles_for(a + b + c, {pa, pb}), false},
      // Two copies of one mail make the same title records: only the positions tell them apart.
      {"one of two copies indexed twice", a + a + c, {pb, pb}, "", false},
  };
  for (const auto& k : cases) {
    BuildAfresh(k.text);
    const std::string fresh_offsets = ReadFile(base_ + ".v$$"), fresh_titles = ReadFile(base_ + ".t$$");
    std::string index;
    for (const std::int32_t r : k.records) index += EncodePosition(r);
    WriteFile(base_ + ".v$$", index);
    WriteFile(base_ + ".t$$", k.titles.empty() ? titles_for(k.text, k.records) : k.titles);
    sink_.text.clear();
    Build();
    EXPECT_EQ(ReadFile(base_ + ".v$$"), fresh_offsets) << k.name;
    EXPECT_EQ(ReadFile(base_ + ".t$$"), fresh_titles) << k.name;
    // Built again, every header is shown from the first; kept, only the new ones.
    EXPECT_EQ(sink_.text.starts_with(" 1 / "), !k.trusted) << k.name << "\n" << sink_.text;
  }
}

// Title records past the offset records (a run stopped between the two writes of a pair, or a
// title index alone) are cut, also when there is nothing to index.
TEST_F(BuildIndexesTest, TitleRecordsPastTheOffsetRecordsAreCut) {
  const std::string entries = Entry("98/03/15", "12:00:00", "A") + Entry("98/03/16", "12:00:00", "B");
  const struct {
    const char* name;
    std::string text;
    std::size_t indexed;  // offset records and their title records kept from a build
  } cases[] = {
      {"entries, all indexed", entries, 2},
      {"entries, one indexed", entries, 1},
      {"no header line", "plain\r\n", 0},
      {"an empty text", "", 0},
  };
  for (const auto& c : cases) {
    BuildAfresh(c.text);
    const std::string offsets = ReadFile(base_ + ".v$$"), titles = ReadFile(base_ + ".t$$");
    WriteFile(base_ + ".v$$", offsets.substr(0, 4 * c.indexed));
    WriteFile(base_ + ".t$$", titles.substr(0, 80 * c.indexed) + std::string(80, 'x'));
    Build();
    EXPECT_EQ(ReadFile(base_ + ".v$$"), offsets) << c.name;
    EXPECT_EQ(ReadFile(base_ + ".t$$"), titles) << c.name;
  }
}

// A position is written as 4 bytes, signed: up to 2 GiB - 1.
// A long reading tells how far it is, every few MiB, in order, and finds what it finds without.
TEST(GatherFreshIndex, TellsThePositionReachedEveryFewMebibytes) {
  TempDir dir;
  const std::string body(1000, 'b');
  std::string text;
  while (text.size() < (13u << 20)) text += Entry("98/03/17", "08:00:00", "s", std::vector<std::string>(100, body));
  WriteFile(dir / "BIG.ML", text);
  std::vector<std::int64_t> told;
  FreshIndex with, without;
  {
    MailReader mail(RealFileSystem(), dir / "BIG.ML");
    GatherFreshIndex(mail, with, nullptr, [&](std::int64_t position) { told.push_back(position); });
  }
  {
    MailReader mail(RealFileSystem(), dir / "BIG.ML");
    GatherFreshIndex(mail, without);
  }
  ASSERT_EQ(told.size(), 3u);  // past 4, 8 and 12 MiB
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_GE(told[i], static_cast<std::int64_t>((i + 1) * (4u << 20))) << i;
    EXPECT_LT(told[i], static_cast<std::int64_t>((i + 1) * (4u << 20) + (1u << 20))) << i;
  }
  EXPECT_EQ(with.count(), without.count());
  EXPECT_EQ(with.titles(with.count()), without.titles(without.count()));
}

TEST(IndexPair, APositionPastTheLargestARecordHoldsIsFatalSix) {
  EXPECT_EQ(ToPosition(std::int64_t{0x7FFFFFFF}), 0x7FFFFFFF);
  EXPECT_EQ(FatalNumberOf([] { ToPosition(std::int64_t{0x80000000}); }), 6);
}

TEST_F(BuildIndexesTest, FailuresStopTheRunWithTheirNumbers) {
  WriteFile(base_ + ".ml", Entry("98/03/15", "12:00:00", "A") + Entry("98/03/16", "12:00:00", "B", {}, std::string(29, 'T')));
  // Neither record of the header whose title cannot be built is written, and the next run meets
  // the same header again.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(FatalNumberOf([&] { Build(); }), 5);
    EXPECT_EQ(Offsets().size(), 1u);
    EXPECT_EQ(Titles().size(), 1u);
  }
  std::remove((base_ + ".v$$").c_str());
  std::remove((base_ + ".t$$").c_str());
  console_.Flush();
  sink_.text.clear();
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 5);
  ExpectWrittenFromGatheredAlike(5);

  WriteFile(base_ + ".v$$", std::string(131070, '\0'));
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 6);

  std::remove((base_ + ".ml").c_str());
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 53);
  EXPECT_EQ(FatalNumberOf([&] { BuildIndexes(context_, MailFileNames(dir_ / "*")); }), 64);
}

// A disk that fills while the records go out stops the run with 61 and leaves each index a whole
// number of records, the title index at most one record longer than the offset index, every
// record the fresh build's; the next run completes both. Title records go out in blocks of about
// 1 MiB (13,108 records each here, then the rest), offset records in one block at the end.
TEST_F(BuildIndexesTest, ADiskFullStopLeavesWholeRecordsThatAgree) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += Entry("98/03/15", "12:00:00", std::to_string(i));
  const std::string indexed = text.substr(0, 1000 * Entry("98/03/15", "12:00:00", "000").size());
  WriteFile(base_ + ".ml", text);
  Build();
  const std::string fresh_offsets = ReadFile(base_ + ".v$$"), fresh_titles = ReadFile(base_ + ".t$$");
  const struct {
    const char* fragment;
    int nth;
    bool lasting;
    std::size_t torn;
    bool update;  // of an index of 1,000 records, else a fresh build
  } cases[] = {
      {".t$$", 1, false, 0, false}, {".t$$", 2, false, 0, false}, {".t$$", 3, false, 0, false},
      {".t$$", 1, true, 0, false},  {".t$$", 2, true, 0, false},  {".t$$", 3, true, 0, false},
      {".t$$", 2, true, 1000, false}, {".t$$", 2, false, 1000, false}, {".t$$", 1, true, 1000, true},
      {"$$", 4, true, 0, false},    {"$$", 4, true, 6, false},    {".v$$", 1, false, 6, true},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.fragment) + " #" + std::to_string(c.nth) + (c.lasting ? " lasting" : "") +
                             " torn " + std::to_string(c.torn) + (c.update ? " update" : "");
    std::remove((base_ + ".v$$").c_str());
    std::remove((base_ + ".t$$").c_str());
    if (c.update) {
      WriteFile(base_ + ".ml", indexed);
      Build();
    }
    WriteFile(base_ + ".ml", text);
    FaultFileSystem fs;
    fs.FailOn("WriteAt", c.fragment, ENOSPC, c.nth, c.lasting, c.torn);
    RunContext context(fs, console_);
    EXPECT_EQ(FatalNumberOf([&] { BuildIndexes(context, MailFileNames(base_)); }), 61) << name;
    const std::string offsets = ReadFile(base_ + ".v$$"), titles = ReadFile(base_ + ".t$$");
    EXPECT_EQ(offsets.size() % 4, 0u) << name;
    EXPECT_EQ(titles.size() % 80, 0u) << name;
    EXPECT_LE(offsets.size() / 4, titles.size() / 80) << name;
    EXPECT_LE(titles.size() / 80, offsets.size() / 4 + 1) << name;
    EXPECT_TRUE(fresh_offsets.starts_with(offsets)) << name;
    EXPECT_TRUE(fresh_titles.starts_with(titles)) << name;
    Build();
    EXPECT_TRUE(ReadFile(base_ + ".v$$") == fresh_offsets) << name;
    EXPECT_TRUE(ReadFile(base_ + ".t$$") == fresh_titles) << name;
  }
}

TEST_F(BuildIndexesTest, TheCountWrapsPast32767AndTheNextRecordIsFatalSixtyThree) {
  std::string text;
  const std::string entry = "MAIL          (\r\nS\r\n";
  for (int i = 0; i < 32768; ++i) text += entry;
  WriteFile(base_ + ".ml", text);
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 63);
  console_.Flush();
  EXPECT_EQ(Offsets().size(), 32767u);
  EXPECT_EQ(Offsets().back(), static_cast<std::int32_t>(32766 * entry.size() + 1));
  // The position line of the 32768th header was shown, its count was not.
  const std::string position_line = std::string(" ").append(std::to_string(32767 * entry.size() + 1)).append(" / ");
  EXPECT_NE(sink_.text.find(position_line), std::string::npos);
  EXPECT_EQ(sink_.text.find("-32768"), std::string::npos);
  ExpectWrittenFromGatheredAlike(63);
}

}  // namespace
}  // namespace mbx
