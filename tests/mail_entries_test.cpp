#include "mail_file/mail_entries.h"

#include <gtest/gtest.h>

#include <random>

#include "mail_file/header_line.h"
#include "mail_file/title_record.h"
#include "ordering/fresh_index.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Header;
using testing::TempDir;
using testing::WriteFile;

// Every call a reader of the entries gets, written out.
class Recorder : public EntrySink {
 public:
  void Entry(const MailEntry& entry) override {
    events.push_back("entry " + std::to_string(entry.number) + " at " + std::to_string(entry.position) + ": " +
                     std::string(entry.header.substr(0, 4)) + " / " + std::string(entry.subject_line));
  }
  void BodyLine(std::string_view line) override { events.push_back("body " + std::string(line)); }
  void EndEntry() override { events.push_back("end"); }
  std::vector<std::string> events;
};

std::vector<std::string> WithoutBody(std::vector<std::string> events) {
  std::erase_if(events, [](const std::string& e) { return e.starts_with("body "); });
  return events;
}

const std::string kA = Header("98/01/01", "00:00:00", "a") + "\r\n";
const std::string kB = "Mail          (b" "\r\n";

TEST(MailEntries, FollowTheIndexBuildersLineRules) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> events;
    std::int64_t before, after;
  } cases[] = {
      {"empty", "", {}, 0, 0},
      {"no header line", "a\r\nb\r\n", {}, 6, 0},
      {"one entry", kA + "Subject:      s\r\nline 1\r\n\r\nline 3\r\n",
       {"entry 1 at 1: MAIL / Subject:      s", "body line 1", "body ", "body line 3", "end"}, 0, 0},
      {"text before the first header line and after a 1Ah",
       "junk\r\n" + kA + "s\r\nx\r\n\x1A" "MAIL          (not read\r\n",
       {"entry 1 at 7: MAIL / s", "body x", "end"}, 6, 26},
      {"a header line as a subject line is no entry", kA + kB + "x\r\n" + kB + "t\r\n",
       {"entry 1 at 1: MAIL / Mail          (b", "body x", "end",
        "entry 2 at " + std::to_string(kA.size() + kB.size() + 4) + ": Mail / t", "end"},
       0, 0},
      {"a header line that ends the text has no subject line", kA + "s\r\n" + kB,
       {"entry 1 at 1: MAIL / s", "end", "entry 2 at " + std::to_string(kA.size() + 4) + ": Mail / ", "end"}, 0,
       0},
      {"a lone header line cut off by a 1Ah", "\r\n" + kB.substr(0, kB.size() - 2) + "\x1A",
       {"entry 1 at 3: Mail / ", "end"}, 2, 1},
      {"NULs dropped, LF kept, a last line ending in LF", kA + std::string("s\0ubj\r\nx\ny\n", 11),
       {"entry 1 at 1: MAIL / subj", "body x\ny\n", "end"}, 0, 0},
      {"lone CR line ends; M lines that are no header lines", kA + "s\rMail\rmail          x\r",
       {"entry 1 at 1: MAIL / s", "body Mail", "body mail          x", "end"}, 0, 0},
      {"a lone 1Ah", kA + "s\r\n\x1A", {"entry 1 at 1: MAIL / s", "end"}, 0, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "m.ml", c.text);
    for (const bool body : {true, false}) {
      MailReader reader(RealFileSystem(), dir / "m.ml");
      Recorder recorder;
      const BytesOutsideEntries outside = ReadMailEntries(reader, recorder, body);
      EXPECT_EQ(recorder.events, body ? c.events : WithoutBody(c.events)) << c.name << (body ? "" : " (no body)");
      EXPECT_EQ(outside.before_first_header, c.before) << c.name;
      EXPECT_EQ(outside.after_end_of_text, c.after) << c.name;
    }
  }
}

// The entries are the ones a fresh index build finds, with the same header and subject lines:
// over random texts of header lines, lines that look like them, plain and odd lines.
TEST(MailEntries, AreTheEntriesAFreshIndexFinds) {
  const std::string pieces[] = {
      kA, kB, "Subject:      \x8C\x8F\x96\xBC\r\n", "mail          (x\r", "M\r\n", "plain line\r\n", "\r\n",
      "x\ny\r\n", std::string("M\0AIL          (\r\n", 18), "MAIL          (lf\n", "\n\r", "m",
  };
  std::mt19937 random(7);
  TempDir dir;
  int stops = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    }
    if (round % 10 == 0) text += "\x1A" + kA;
    WriteFile(dir / "m.ml", text);

    FreshIndex fresh;
    {
      MailReader reader(RealFileSystem(), dir / "m.ml");
      std::string scratch;
      while (!reader.AtEnd()) {
        const std::int64_t position = reader.CurrentPosition();
        const std::string_view line = reader.ReadLine(scratch);
        fresh.Line(line, position, reader.LastLinePlain());
      }
      fresh.Finish();
    }
    struct Titles : EntrySink {
      void Entry(const MailEntry& entry) override {
        positions.push_back(entry.position);
        std::string record;
        if (TrySetTitleHead(record, entry.header)) CompleteTitleRecord(record, entry.subject_line);
        titles.push_back(record);
      }
      std::vector<std::int64_t> positions;
      std::vector<std::string> titles;
    } entries;
    for (const bool body : {true, false}) {
      entries.positions.clear();
      entries.titles.clear();
      MailReader reader(RealFileSystem(), dir / "m.ml");
      ReadMailEntries(reader, entries, body);
      // A fresh build stops at a tail field too long for a title record; the reader goes on.
      if (fresh.stops()) {
        ++stops;
        ASSERT_GE(entries.positions.size(), fresh.count()) << ::testing::PrintToString(text);
      } else {
        ASSERT_EQ(entries.positions.size(), fresh.count()) << ::testing::PrintToString(text);
      }
      for (std::size_t i = 0; i < fresh.count(); ++i) {
        EXPECT_EQ(entries.positions[i], fresh.position(i)) << ::testing::PrintToString(text);
        if (!fresh.stops() || i < fresh.stop_index()) {
          EXPECT_EQ(entries.titles[i], fresh.title(i)) << ::testing::PrintToString(text);
        }
      }
    }
  }
  EXPECT_LT(stops, 100);  // most rounds compare every entry
}

}  // namespace
}  // namespace mbx
