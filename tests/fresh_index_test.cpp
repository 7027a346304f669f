// The index a fresh build makes of a text, gathered from its lines: the header lines it takes and
// their title records, whether a rewrite in the same order gives back the text's bytes and where
// it first differs, a text cut back to an entry, and plain entries moved as they are. Then
// that index written out as a mail file's indexes without reading the text again.
#include "ordering/fresh_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_file_system.h"
#include "ordering/build_indexes.h"
#include "reference_index.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::FatalNumberOf;
using testing::Header;
using testing::ReadFile;
using testing::WriteFile;
using testing::ReferenceTitleRecord;

// A line of a text and whether it was its bytes followed by CR LF.
struct Given {
  std::string text;
  bool plain = true;
};

// Gives `fresh` the lines one by one, each at the position after the one before and its CR LF;
// returns where each began.
std::vector<std::int64_t> GiveLines(FreshIndex& fresh, const std::vector<Given>& lines, std::int64_t position = 1) {
  std::vector<std::int64_t> starts;
  for (const Given& line : lines) {
    starts.push_back(position);
    fresh.Line(line.text, position, line.plain);
    position += static_cast<std::int64_t>(line.text.size()) + 2;
  }
  return starts;
}

const std::string kHeaderA = Header("98/03/15", "12:00:00", "alice");
const std::string kHeaderB = Header("98/03/16", "12:00:00", "bob");
const std::string kHeaderC = Header("98/03/17", "12:00:00", "carol");
const std::string kLongTail = Header("98/03/18", "12:00:00", std::string(29, 't'));

TEST(FreshIndex, TakesHeaderLinesWithTheLineAfterEachAsItsSubject) {
  const struct {
    const char* name;
    std::vector<Given> lines;
    std::vector<std::size_t> taken;  // the lines taken for header lines
  } cases[] = {
      {"entries with bodies", {{kHeaderA}, {"Subject:      one"}, {"body"}, {kHeaderB}, {"Subject:      two"}}, {0, 3}},
      {"a header line as the subject line of the one before", {{kHeaderA}, {kHeaderB}, {kHeaderC}, {"s"}}, {0, 2}},
      {"text before the first entry", {{"preamble"}, {kHeaderA}, {"s"}}, {1}},
      {"no header line", {{"plain"}, {"mail without the parenthesis"}}, {}},
  };
  for (const auto& c : cases) {
    FreshIndex fresh;
    const std::vector<std::int64_t> starts = GiveLines(fresh, c.lines);
    fresh.Finish();
    ASSERT_EQ(fresh.count(), c.taken.size()) << c.name;
    ASSERT_EQ(fresh.titled(), c.taken.size()) << c.name;
    std::string records;
    for (std::size_t i = 0; i < c.taken.size(); ++i) {
      const std::size_t line = c.taken[i];
      EXPECT_EQ(fresh.position(i), starts[line]) << c.name << " " << i;
      const std::string subject = line + 1 < c.lines.size() ? c.lines[line + 1].text : "";
      EXPECT_EQ(fresh.title(i), ReferenceTitleRecord(c.lines[line].text, subject)) << c.name << " " << i;
      records += ReferenceTitleRecord(c.lines[line].text, subject);
    }
    EXPECT_EQ(fresh.titles(c.taken.size()), records) << c.name;
    EXPECT_FALSE(fresh.stops()) << c.name;
    EXPECT_FALSE(fresh.text_empty()) << c.name;
  }
}

// plain() and first_change(): where the rewrite in the same order first writes other bytes.
TEST(FreshIndex, KnowsWhereARewriteFirstDiffers) {
  const struct {
    const char* name;
    std::vector<Given> lines;
    bool plain;
    int first_change;  // the line at which the rewrite first differs; -1: none
  } cases[] = {
      {"plain lines only", {{kHeaderA}, {"s"}, {"body"}}, true, -1},
      {"a line that is not plain", {{kHeaderA}, {"s"}, {"body", false}, {"more", false}}, false, 2},
      {"the first line not plain", {{"x", false}, {kHeaderA}, {"s"}}, false, 0},
      {"a header line alone at the end", {{kHeaderA}, {"s"}, {kHeaderB}}, false, 2},
      {"a header line alone after a line that is not plain", {{"x", false}, {kHeaderA}}, false, 0},
  };
  for (const auto& c : cases) {
    FreshIndex fresh;
    const std::vector<std::int64_t> starts = GiveLines(fresh, c.lines);
    fresh.Finish();
    EXPECT_EQ(fresh.plain(), c.plain) << c.name;
    const std::int64_t expected = c.first_change < 0 ? FreshIndex::kNoChange : starts[static_cast<std::size_t>(c.first_change)];
    EXPECT_EQ(fresh.first_change(), expected) << c.name;
  }
}

TEST(FreshIndex, FinishGivesAHeaderLineAloneAnEmptySubjectOnce) {
  FreshIndex fresh;
  GiveLines(fresh, {{kHeaderA}, {"s"}, {kHeaderB}});
  EXPECT_TRUE(fresh.WantsNextLine());
  EXPECT_EQ(fresh.titled(), 1u);
  fresh.Finish();
  EXPECT_FALSE(fresh.WantsNextLine());
  ASSERT_EQ(fresh.titled(), 2u);
  EXPECT_EQ(fresh.title(1), ReferenceTitleRecord(kHeaderB, ""));
  fresh.Finish();  // nothing waits now
  EXPECT_EQ(fresh.titled(), 2u);
  EXPECT_EQ(fresh.titles(2).size(), 2u * 80u);
}

TEST(FreshIndex, StopsAtATailFieldTooLongForItsTitleRecord) {
  FreshIndex fresh;
  const std::vector<std::int64_t> starts = GiveLines(fresh, {{kHeaderA}, {"s"}, {kLongTail}, {"s"}, {kHeaderB}, {"s"}});
  fresh.Finish();
  EXPECT_TRUE(fresh.stops());
  EXPECT_EQ(fresh.count(), 2u);  // nothing after the stopping header line
  EXPECT_EQ(fresh.titled(), 1u);
  EXPECT_EQ(fresh.stop_index(), 1u);
  EXPECT_EQ(fresh.position(1), starts[2]);
  EXPECT_EQ(fresh.stop_line(), kLongTail);
}

// KeepBefore cuts the text back to the start of an entry; the lines given after it continue the
// text from there, as if the lines cut had never been given.
TEST(FreshIndex, KeepsWhatCameBeforeAnEntryAndGoesOnFromThere) {
  const std::vector<Given> first = {{kHeaderA}, {"s1"}, {"body", false}, {kHeaderB}, {"s2"}, {kLongTail}, {"s3"}};
  const std::vector<Given> then = {{kHeaderC}, {"s4"}, {kHeaderA}};
  FreshIndex fresh;
  const std::vector<std::int64_t> starts = GiveLines(fresh, first);
  ASSERT_TRUE(fresh.stops());
  ASSERT_NE(fresh.first_change(), FreshIndex::kNoChange);
  fresh.KeepBefore(starts[3]);  // the start of the second entry
  EXPECT_EQ(fresh.count(), 1u);
  EXPECT_FALSE(fresh.stops());
  EXPECT_TRUE(fresh.plain());
  EXPECT_EQ(fresh.first_change(), FreshIndex::kNoChange);
  EXPECT_FALSE(fresh.text_empty());
  GiveLines(fresh, then, starts[3]);
  fresh.Finish();

  // The same header lines and title records as the lines before the cut followed by the new ones;
  // plain() and first_change() begin again at the cut (the line before it that is not plain counts
  // no more).
  FreshIndex whole;
  std::vector<Given> joined(first.begin(), first.begin() + 3);
  joined.insert(joined.end(), then.begin(), then.end());
  const std::vector<std::int64_t> joined_starts = GiveLines(whole, joined);
  whole.Finish();
  ASSERT_EQ(fresh.count(), whole.count());
  for (std::size_t i = 0; i < whole.count(); ++i) EXPECT_EQ(fresh.position(i), whole.position(i)) << i;
  EXPECT_EQ(fresh.titles(fresh.titled()), whole.titles(whole.titled()));
  EXPECT_FALSE(fresh.plain());
  EXPECT_EQ(fresh.first_change(), joined_starts.back());  // the header line alone at the end

  fresh.KeepBefore(1);
  EXPECT_EQ(fresh.count(), 0u);
  EXPECT_TRUE(fresh.text_empty());
}

// A stop before the cut stays, and nothing more is gathered; a header line waiting for its subject
// line goes with its entry, and the next line given is no subject line.
TEST(FreshIndex, KeepBeforeKeepsAStopBeforeTheCutAndForgetsAHeaderWaitingAfterIt) {
  FreshIndex stopped;
  std::vector<std::int64_t> starts = GiveLines(stopped, {{kHeaderA}, {"s"}, {kLongTail}, {"s"}, {kHeaderB}, {"s"}});
  stopped.KeepBefore(starts[4]);
  EXPECT_TRUE(stopped.stops());
  GiveLines(stopped, {{kHeaderC}, {"s"}}, starts[4]);
  EXPECT_EQ(stopped.count(), 2u);
  EXPECT_EQ(stopped.titled(), 1u);

  FreshIndex waiting;
  starts = GiveLines(waiting, {{kHeaderA}, {"s"}, {kHeaderB}});
  ASSERT_TRUE(waiting.WantsNextLine());
  waiting.KeepBefore(starts[2]);
  EXPECT_FALSE(waiting.WantsNextLine());
  GiveLines(waiting, {{kHeaderC}, {"s"}}, starts[2]);
  ASSERT_EQ(waiting.count(), 2u);
  EXPECT_EQ(waiting.position(1), starts[2]);
  EXPECT_EQ(waiting.titles(2), ReferenceTitleRecord(kHeaderA, "s") + ReferenceTitleRecord(kHeaderC, "s"));
}

// Which entries are plain: every line of the entry, its header line included, plain; a line
// before the first header line belongs to no entry; a header line alone at the end gets a
// subject line from the rewrite, so it is not plain.
TEST(FreshIndex, AnEntryIsPlainWhenEachOfItsLinesIs) {
  const struct {
    const char* name;
    std::vector<Given> lines;
    std::vector<bool> plain;  // of each entry
  } cases[] = {
      {"all plain", {{kHeaderA}, {"s"}, {"body"}, {kHeaderB}, {"s"}}, {true, true}},
      {"a body line not plain", {{kHeaderA}, {"s"}, {"bo\ndy", false}, {kHeaderB}, {"s"}}, {false, true}},
      {"a header line not plain", {{kHeaderA}, {"s"}, {kHeaderB, false}, {"s"}}, {true, false}},
      {"a subject line not plain", {{kHeaderA}, {"s", false}, {kHeaderB}, {"s"}}, {false, true}},
      {"the last line not plain", {{kHeaderA}, {"s"}, {kHeaderB}, {"s"}, {"end", false}}, {true, false}},
      {"a line before the first entry not plain", {{"pre", false}, {kHeaderA}, {"s"}}, {true}},
      {"a header line alone at the end", {{kHeaderA}, {"s"}, {kHeaderB}}, {true, false}},
  };
  for (const auto& c : cases) {
    FreshIndex fresh;
    GiveLines(fresh, c.lines);
    fresh.Finish();
    ASSERT_EQ(fresh.count(), c.plain.size()) << c.name;
    for (std::size_t i = 0; i < c.plain.size(); ++i) EXPECT_EQ(fresh.entry_plain(i), c.plain[i]) << c.name << ", entry " << i;
  }
}

// The rewrite's index of a text in a new order: the plain entries moved as they are, the others
// given line by line, gives what a fresh build of the new text gathers, also after KeepBefore.
TEST(FreshIndex, EntriesMovedAsTheyAreGiveTheNewTextsIndex) {
  const std::vector<std::vector<Given>> entries = {
      {{kHeaderA}, {"Subject:      one"}, {"body"}},
      {{kHeaderB}, {kHeaderC}},  // a header line as its subject line
      {{kHeaderC}, {"s", false}, {"tail"}},
      {{Header("98/03/19", "12:00:00", "dave")}, {"Subject:      four"}},
  };
  std::vector<Given> text;
  for (const auto& entry : entries) text.insert(text.end(), entry.begin(), entry.end());
  FreshIndex old;
  GiveLines(old, text);
  old.Finish();
  ASSERT_EQ(old.count(), 4u);
  ASSERT_FALSE(old.entry_plain(2));

  const std::vector<std::size_t> order = {3, 2, 0, 1};
  FreshIndex moved, whole;
  std::vector<Given> reordered;
  std::int64_t position = 1;
  for (std::size_t r : order) {
    if (old.entry_plain(r)) {
      moved.MovedEntry(old, r, position);
    } else {
      GiveLines(moved, entries[r], position);
    }
    for (const Given& line : entries[r]) position += static_cast<std::int64_t>(line.text.size()) + 2;
    reordered.insert(reordered.end(), entries[r].begin(), entries[r].end());
  }
  moved.Finish();
  GiveLines(whole, reordered);
  whole.Finish();
  ASSERT_EQ(moved.count(), whole.count());
  for (std::size_t i = 0; i < whole.count(); ++i) EXPECT_EQ(moved.position(i), whole.position(i)) << i;
  EXPECT_EQ(moved.titles(moved.titled()), whole.titles(whole.titled()));
  EXPECT_FALSE(moved.text_empty());

  // Cut back to the second entry and moved on from there, the first entry's record stays.
  moved.KeepBefore(moved.position(1));
  moved.MovedEntry(old, 1, 500);
  ASSERT_EQ(moved.count(), 2u);
  EXPECT_EQ(moved.position(1), 500);
  EXPECT_EQ(moved.titles(2), std::string(whole.title(0)) + std::string(old.title(1)));
}

TEST(FreshIndex, AnEmptyTextAndAClearedOneHaveNothing) {
  FreshIndex fresh;
  fresh.Finish();
  EXPECT_TRUE(fresh.text_empty());
  EXPECT_TRUE(fresh.plain());
  FreshIndex no_header;
  GiveLines(no_header, {{"body"}});
  EXPECT_FALSE(no_header.text_empty());
  EXPECT_EQ(no_header.count(), 0u);
  GiveLines(fresh, {{"x", false}, {kLongTail}});
  ASSERT_TRUE(fresh.stops());
  fresh.Clear();
  EXPECT_EQ(fresh.count(), 0u);
  EXPECT_FALSE(fresh.stops());
  EXPECT_TRUE(fresh.plain());
  EXPECT_TRUE(fresh.text_empty());
  EXPECT_EQ(fresh.first_change(), FreshIndex::kNoChange);
  GiveLines(fresh, {{kHeaderA}, {"s"}});
  EXPECT_EQ(fresh.count(), 1u);  // gathers again after the stop it forgot
}

// One header line more than a count can hold (32767) is kept without a title record, as the
// stop of fatal error 63; nothing after it is gathered.
TEST(FreshIndex, GathersOneHeaderLinePastTheLargestCountAndNothingAfterIt) {
  FreshIndex fresh;
  std::vector<Given> lines;
  for (int i = 0; i < 32769; ++i) {
    lines.push_back({kHeaderA});
    lines.push_back({"s"});
  }
  const std::vector<std::int64_t> starts = GiveLines(fresh, lines);
  fresh.Finish();
  ASSERT_EQ(fresh.count(), 32768u);
  EXPECT_EQ(fresh.titled(), 32767u);
  EXPECT_EQ(fresh.position(32767), starts[2 * 32767]);
  EXPECT_FALSE(fresh.stops());
  EXPECT_TRUE(fresh.plain());
  // Also when the text is cut back after them and goes on.
  const std::int64_t end = starts.back() + 3;
  fresh.KeepBefore(end);
  GiveLines(fresh, {{kHeaderB}, {"s"}}, end);
  EXPECT_EQ(fresh.count(), 32768u);
}

// WriteFreshIndexes against BuildIndexes, which reads the text: the same index files, the same
// screen and the same stop.
class WriteFreshIndexesTest : public ::testing::Test {
 protected:
  struct Outcome {
    int status;
    std::string offsets, titles, screen;
    bool operator==(const Outcome&) const = default;
  };
  // What `write` leaves and shows, with the fatal error it stops with (0 when none).
  Outcome OutcomeOf(const std::function<void()>& write) {
    console_.Flush();
    sink_.text.clear();
    const int status = FatalNumberOf(write);
    console_.Flush();
    EXPECT_TRUE(testing::Exists(base_ + ".v$$") && testing::Exists(base_ + ".t$$"));
    return {status, ReadFile(base_ + ".v$$"), ReadFile(base_ + ".t$$"), sink_.text};
  }
  Outcome ByReading() {
    return OutcomeOf([&] { BuildIndexes(context_, MailFileNames(base_)); });
  }
  Outcome FromGathered(bool current = false) {
    FreshIndex fresh;
    {
      MailReader mail(fs_, base_ + ".ml");
      GatherFreshIndex(mail, fresh);
    }
    return OutcomeOf([&] { WriteFreshIndexes(context_, MailFileNames(base_), fresh, current); });
  }
  void SetIndexes(const std::string& offsets, const std::string& titles) {
    WriteFile(base_ + ".v$$", offsets);
    WriteFile(base_ + ".t$$", titles);
  }
  // Whether anything was written to, cut from or reserved in an index file since the log began.
  bool IndexesWritten() const {
    for (const std::string& call : fs_.log) {
      const bool changes = call.starts_with("WriteAt ") || call.starts_with("Truncate ") || call.starts_with("Reserve ");
      if (changes && call.find("$$") != std::string::npos) return true;
    }
    return false;
  }

  testing::TempDir dir_;
  std::string base_ = dir_ / "INBOX";
  testing::StringSink sink_;
  Console console_{25, Console::Kind::kStream, sink_, ""};
  testing::FaultFileSystem fs_;
  RunContext context_{fs_, console_};
};

const struct {
  const char* name;
  std::string text;
} kTexts[] = {
    {"entries", Entry("98/03/15", "12:00:00", "A", {"body"}, "tail") + Entry("98/03/14", "09:00:00", "B")},
    {"a header line alone at the end", Entry("98/03/15", "12:00:00", "A") + kHeaderB},
    {"a header line as the subject line of the one before", kHeaderA + "\r\n" + kHeaderB + "\r\n" + kHeaderC + "\r\ns\r\n"},
    {"no header line", "plain\r\ntext\r\n"},
    {"empty", ""},
    {"a tail field too long, fatal 5", Entry("98/03/15", "12:00:00", "A") + kLongTail + "\r\ns\r\n" +
                                           Entry("98/03/16", "12:00:00", "C")},
};

// From no indexes, as the replacement leaves them.
TEST_F(WriteFreshIndexesTest, FromNoIndexesWritesAndShowsWhatABuildByReadingDoes) {
  for (const auto& c : kTexts) {
    WriteFile(base_ + ".ml", c.text);
    SetIndexes("", "");
    const Outcome read = ByReading();
    const testing::ReferenceIndex reference = testing::ReferenceIndexOf(c.text);
    EXPECT_EQ(read.status, reference.stop) << c.name;
    EXPECT_EQ(read.offsets, reference.offsets) << c.name;
    EXPECT_EQ(read.titles, reference.titles) << c.name;
    SetIndexes("", "");
    EXPECT_TRUE(FromGathered() == read) << c.name;
  }
}

// With `current`, the indexes an update has just written for the text are shown as a build from
// none shows them, and neither is written again.
TEST_F(WriteFreshIndexesTest, CurrentIndexesAreShownAndNotWrittenAgain) {
  for (const auto& c : kTexts) {
    if (testing::ReferenceIndexOf(c.text).stop != 0) continue;  // a stop leaves no current indexes
    WriteFile(base_ + ".ml", c.text);
    SetIndexes("", "");
    const Outcome read = ByReading();
    fs_.log.clear();
    EXPECT_TRUE(FromGathered(/*current=*/true) == read) << c.name;
    EXPECT_FALSE(IndexesWritten()) << c.name;
  }
}

// Indexes that are neither empty nor current (not what the replacement left) are brought up to
// date by reading the text, as BuildIndexes does from them.
TEST_F(WriteFreshIndexesTest, OtherIndexesAreLeftToABuildByReading) {
  const std::string text = kTexts[0].text;
  const std::string longer = text + Entry("98/03/13", "00:00:00", "C");
  const testing::ReferenceIndex reference = testing::ReferenceIndexOf(text), of_longer = testing::ReferenceIndexOf(longer);
  const struct {
    const char* name;
    std::string offsets, titles;
  } cases[] = {
      {"the indexes of a longer text", of_longer.offsets, of_longer.titles},
      {"an offset index alone", of_longer.offsets, ""},
      {"a title index alone", "", std::string(80, 'x')},
  };
  WriteFile(base_ + ".ml", text);
  for (const auto& c : cases) {
    SetIndexes(c.offsets, c.titles);
    const Outcome read = ByReading();
    EXPECT_EQ(read.offsets, reference.offsets) << c.name;
    EXPECT_EQ(read.titles, reference.titles) << c.name;
    SetIndexes(c.offsets, c.titles);
    EXPECT_TRUE(FromGathered() == read) << c.name;
  }
}

}  // namespace
}  // namespace mbx
