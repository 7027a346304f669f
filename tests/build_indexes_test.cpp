#include "mailorder/build_indexes.h"
#include "mailorder/offset_index.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "mailorder/header_line.h"
#include "mailorder/record_file.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::FatalNumberOf;
using testing::Header;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::StringSink;

class BuildIndexesTest : public ::testing::Test {
 protected:
  void Build() {
    entries_ = {};
    entries_ = BuildIndexes(context_, base_);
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
  Console console_{25, false, sink_, ""};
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

TEST_F(BuildIndexesTest, AHeaderRightAfterAHeaderIsTheSubjectOnAFreshBuildOnly) {
  const std::string h1 = Header("98/03/15", "12:00:00") + "\r\n";
  const std::string h2 = Header("98/03/16", "12:00:00") + "\r\n";
  WriteFile(base_ + ".ml", h1 + h2 + "Subject:      S\r\n");
  Build();
  EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{1}));
  // Resumed after the first, the second is examined and gets its record.
  Build();
  EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{1, static_cast<std::int32_t>(h1.size() + 1)}));
  EXPECT_EQ(Titles().size(), 2u);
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

TEST_F(BuildIndexesTest, AnIndexThatNoLongerFitsIsBuiltAgainFromTheStart) {
  const std::string a = Entry("98/03/15", "12:00:00", "A", {"line"});
  const std::string b = Entry("98/03/14", "12:00:00", "B");
  const std::string c = Entry("98/03/13", "12:00:00", "C");
  const std::string text = a + b + c;
  const auto pa = 1, pb = static_cast<std::int32_t>(a.size() + 1), pc = static_cast<std::int32_t>(a.size() + b.size() + 1);
  const std::vector<std::vector<std::int32_t>> stale = {
      {pc, pb, pa},                    // left in date order by an interrupted sort
      {pa, pa},                        // not strictly increasing
      {pa, pb + 3},                    // inside a line
      {pa, pb + static_cast<std::int32_t>(Header("", "").size()) + 2},  // a line that is no header
      {pa, static_cast<std::int32_t>(text.size()) + 10},                // beyond the end (a shrunk file)
      {0},
  };
  for (const auto& records : stale) {
    WriteFile(base_ + ".ml", text);
    std::string index;
    for (const std::int32_t r : records) index += EncodePosition(r);
    WriteFile(base_ + ".v$$", index);
    WriteFile(base_ + ".t$$", std::string(80 * records.size(), 'x'));
    Build();
    EXPECT_EQ(Offsets(), (std::vector<std::int32_t>{pa, pb, pc})) << ::testing::PrintToString(records);
    EXPECT_EQ(Titles().size(), 3u);
    EXPECT_EQ(Titles()[0].substr(33, 1), "A");
  }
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

  WriteFile(base_ + ".v$$", std::string(131070, '\0'));
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 6);

  std::remove((base_ + ".ml").c_str());
  EXPECT_EQ(FatalNumberOf([&] { Build(); }), 53);
  EXPECT_EQ(FatalNumberOf([&] { BuildIndexes(context_, dir_ / "*"); }), 64);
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
}

}  // namespace
}  // namespace mbx
