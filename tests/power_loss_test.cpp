// Whole runs over a file system that stops the process at any change and then loses what a kill,
// a power loss or a torn write loses; a mail delivery may follow before the next run. No entry
// may be lost or doubled: the mail file ends sorted and indexed, or the run stops with 70 and
// keeps every entry in the redo file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mail_file/mail_file_names.h"
#include "ordering/build_indexes.h"
#include "ordering/order_mail_files.h"
#include "ordering/replace_mail_file.h"
#include "power_loss_file_system.h"
#include "redo_file_support.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::CrashMode;
using testing::CrashModeName;
using testing::Entry;
using testing::PowerLossFileSystem;
using testing::RedoTextSize;
using testing::StringSink;

constexpr int kEntries = 24;
constexpr int kDelivered = 90;  // the number of the entry a delivery adds
constexpr std::size_t kMaxWrite = 512;

// The three ways a rewrite changes the text's length.
enum class TextKind {
  kGrowing,     // lines end in a lone CR, which the rewrite turns into CR LF
  kShrinking,   // lines hold NUL bytes, which the rewrite drops
  kSameLength,  // CR LF lines: only the order changes
  kLate,        // CR LF lines in date order but for a few late arrivals at the end: only a tail changes
};

const char* TextKindName(TextKind kind) {
  switch (kind) {
    case TextKind::kGrowing: return "growing";
    case TextKind::kShrinking: return "shrinking";
    case TextKind::kSameLength: return "same-length";
    case TextKind::kLate: return "late-arrivals";
  }
  return "?";
}

void PrintTo(TextKind kind, std::ostream* out) { *out << TextKindName(kind); }

// The name of a test of one kind of text.
std::string TestNameOf(const ::testing::TestParamInfo<TextKind>& info) {
  switch (info.param) {
    case TextKind::kGrowing: return "Growing";
    case TextKind::kShrinking: return "Shrinking";
    case TextKind::kSameLength: return "SameLength";
    case TextKind::kLate: return "LateArrivals";
  }
  return "Unknown";
}

// The two markers of entry `i`, one in its subject and one in its body, each in no other entry.
std::string SubjectMarker(int i) { return "{s" + std::to_string(100 + i).substr(1) + "}"; }
std::string BodyMarker(int i) { return "{b" + std::to_string(100 + i).substr(1) + "}"; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// An entry of 13 lines: the rewrite adds a byte to each (lone CR) or drops one from 11 (NUL), so
// that over the text the length changes by more than a delivered entry's length, as in any real
// mailbox; a delivery can then make the mail file as long as a copy cut off part way.
std::string EntryOf(TextKind kind, int i, const std::string& date, const std::string& time, int quoted = 10) {
  std::vector<std::string> body = {"the first line of the body of " + BodyMarker(i)};
  for (int line = 0; line < quoted; ++line) body.push_back("> quoted line");
  std::string entry = Entry(date, time, SubjectMarker(i) + " about the meeting", body);
  if (kind == TextKind::kShrinking) entry = Replaced(entry, " line", std::string("\0 line", 6));
  return kind == TextKind::kGrowing ? Replaced(entry, "\r\n", "\r") : entry;
}

// kEntries entries on distinct days, in an order far from the dates', or for kLate in date order
// but for the last four, dated among the last others.
std::string TextOf(TextKind kind) {
  std::string text;
  if (kind == TextKind::kLate) {
    std::vector<int> days;
    for (int day = 1; day <= kEntries; ++day) {
      if (day != 15 && day != 17 && day != 19 && day != 21) days.push_back(day);
    }
    days.insert(days.end(), {21, 15, 19, 17});
    for (int i = 0; i < kEntries; ++i) {
      text += EntryOf(TextKind::kSameLength, i, "98/03/" + std::to_string(100 + days[static_cast<std::size_t>(i)]).substr(1),
                      "08:00:00");
    }
    return text;
  }
  for (int i = 0; i < kEntries; ++i) {
    const int day = (i * 5) % kEntries + 1;  // 5 and kEntries share no factor: every day once
    text += EntryOf(kind, i, "98/03/" + std::to_string(100 + day).substr(1), "08:00:00");
  }
  return text;
}

// A mail another process delivers (CR LF lines), dated to sort into the middle.
std::string DeliveredEntry(int number = kDelivered) {
  return EntryOf(TextKind::kSameLength, number, number == kDelivered ? "98/03/12" : "98/03/06", "12:00:00", 0);
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
  return count;
}

// Empty when both markers of each entry are in `text` exactly once; otherwise which are not, and
// how often they are there.
std::string WrongEntries(const std::string& text, const std::vector<int>& entries) {
  std::string wrong;
  for (const int i : entries) {
    for (const std::string& marker : {SubjectMarker(i), BodyMarker(i)}) {
      const std::size_t count = CountOf(text, marker);
      if (count != 1) wrong += " " + marker + "x" + std::to_string(count);
    }
  }
  return wrong;
}

std::vector<int> OriginalEntries() {
  std::vector<int> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back(i);
  return entries;
}

// The offset and title indexes a fresh build writes for a mail file holding `text`.
std::optional<std::pair<std::string, std::string>> FreshIndexesOf(const std::string& text) {
  PowerLossFileSystem fs;
  fs.WriteWorldFile("/fresh/INBOX.ml", text);
  if (fs.EnterDirectory("/fresh") != 0) return std::nullopt;
  StringSink sink;
  Console console(25, Console::Kind::kQuiet, sink, "");
  RunContext context(fs, console);
  try {
    BuildIndexes(context, MailFileNames("INBOX"));
  } catch (const FatalErrorException&) {
    return std::nullopt;
  }
  const auto offsets = fs.Bytes("INBOX.v$$"), titles = fs.Bytes("INBOX.t$$");
  if (!offsets || !titles) return std::nullopt;
  return std::make_pair(*offsets, *titles);
}

// A whole run in `directory`, as the program makes it; its diagnostic line, if any, in `diagnostic`.
int RunIn(PowerLossFileSystem& fs, const std::string& directory, std::string* diagnostic) {
  StringSink sink, errors;
  Console console(25, Console::Kind::kQuiet, sink, "");
  if (fs.EnterDirectory(directory) != 0) return -1;
  RunOptions options;
  options.diagnostics = &errors;
  const int status = RunOrder(fs, console, nullptr, nullptr, options);
  *diagnostic = errors.text;
  if (!diagnostic->empty()) diagnostic->pop_back();  // its line end
  return status;
}

// A directory /mail with one mail file INBOX.ml, the working directory of every run.
class Mailbox {
 public:
  explicit Mailbox(const std::string& text) {
    fs.WriteWorldFile(directory_ + "/INBOX.ml", text);
    fs.SetMaxWrite(kMaxWrite);
  }

  int Run() { return RunIn(fs, directory_, &diagnostic); }

  std::string Mail() const { return fs.Bytes(directory_ + "/INBOX.ml").value_or("(no mail file)"); }

  // Every file of the directory, with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : fs.Names(directory_)) files[name] = fs.Bytes(directory_ + "/" + name).value_or("?");
    return files;
  }

  PowerLossFileSystem fs;
  std::string diagnostic;

 private:
  std::string directory_ = "/mail";
};

// What must hold after the run that follows a crash (and perhaps a delivery); empty when it does.
// `before` is the mail file as that run found it, `sorted_size` the length of the text an
// uninterrupted run leaves.
std::string Misbehaviour(Mailbox& box, std::size_t sorted_size, int status, const std::string& before,
                         const std::vector<int>& delivered_entries,
                         bool may_refuse) {
  const std::string mail = box.Mail();
  const auto files = box.Files();
  if (status == 70 && may_refuse) {
    const auto redo = files.find("INBOX.ml=");
    std::int64_t text_size = 0, text_offset = 0;
    if (redo == files.end()) return "no redo file kept";
    if (!RedoTextSize(redo->second, &text_size, &text_offset)) return "the redo file has no trailer";
    // The redo file holds the sorted text from an offset on; the mail file's bytes before it are
    // the sorted text's too.
    const std::string sorted = mail.substr(0, static_cast<std::size_t>(text_offset)) +
                               redo->second.substr(0, static_cast<std::size_t>(text_size));
    if (const std::string wrong = WrongEntries(sorted, OriginalEntries()); !wrong.empty()) {
      return "the redo file's text:" + wrong;
    }
    // A delivery is in the mail file once, or, delivered before the run that made the redo file,
    // in the sorted text once.
    for (const int entry : delivered_entries) {
      const std::string in_mail = WrongEntries(mail, {entry}), in_sorted = WrongEntries(sorted, {entry});
      if (!in_mail.empty() && !in_sorted.empty()) return "mail:" + in_mail + "; sorted text:" + in_sorted;
    }
    if (mail != before) return "the run that stopped with 70 changed the mail file";
    return {};
  }
  if (status != 0) return box.diagnostic.empty() ? "no diagnostic" : box.diagnostic;
  std::vector<int> every = OriginalEntries();
  every.insert(every.end(), delivered_entries.begin(), delivered_entries.end());
  if (const std::string wrong = WrongEntries(mail, every); !wrong.empty()) return "mail:" + wrong;
  // And no byte but theirs: no stale tail of the old text is left, however short.
  std::size_t size = sorted_size;
  for (const int entry : delivered_entries) size += DeliveredEntry(entry).size();
  if (mail.size() != size) return "mail: " + std::to_string(mail.size()) + " bytes, not " + std::to_string(size);
  if (files.count("INBOX.ml_") || files.count("INBOX.ml=")) return "a rewrite or redo file is left";
  const auto fresh = FreshIndexesOf(mail);
  if (!fresh) return "a fresh build of the indexes fails";
  if (!files.count("INBOX.v$$") || files.at("INBOX.v$$") != fresh->first) return "the offset index is not a fresh build's";
  if (!files.count("INBOX.t$$") || files.at("INBOX.t$$") != fresh->second) return "the title index is not a fresh build's";
  if (const int again = box.Run(); again != 0) return "the run after it ends with " + std::to_string(again);
  if (box.Files() != files) return "the run after it changes the files";
  return {};
}

// "3-5, 9" for {3, 4, 5, 9}.
std::string Ranges(const std::vector<int>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) text.append(1, '-').append(std::to_string(numbers[j]));
    i = j;
  }
  return text;
}

struct CrashKind {
  CrashMode mode;
  std::uint64_t seed;
};

std::string Describe(TextKind kind, CrashKind crash, bool delivered) {
  std::string text = CrashModeName(crash.mode);
  if (crash.mode == CrashMode::kTorn) text += " seed " + std::to_string(crash.seed);
  return text + ", " + TextKindName(kind) + " text, " + (delivered ? "delivery" : "no delivery");
}

// Every moment of a run: stopped at each of its changes in turn, crashed in each way, with and
// without a delivery after the crash, then run again.
class EveryMomentTest : public ::testing::TestWithParam<TextKind> {};

TEST_P(EveryMomentTest, NoEntryIsLostOrDoubled) {
  const TextKind kind = GetParam();
  const std::string text = TextOf(kind);
  Mailbox whole(text);
  ASSERT_EQ(whole.Run(), 0) << whole.diagnostic;
  ASSERT_NE(whole.Mail(), text);
  const std::size_t change = whole.Mail().size() > text.size() ? whole.Mail().size() - text.size() : text.size() - whole.Mail().size();
  ASSERT_TRUE(kind != TextKind::kGrowing || whole.Mail().size() > text.size());
  ASSERT_TRUE(kind != TextKind::kShrinking || whole.Mail().size() < text.size());
  const bool same_length = kind == TextKind::kSameLength || kind == TextKind::kLate;
  ASSERT_TRUE(same_length || change > DeliveredEntry().size()) << change;
  ASSERT_TRUE(!same_length || whole.Mail().size() == text.size());
  if (kind == TextKind::kLate) {
    // Only the tail is rewritten: the rewrite file holds the new text from a sector boundary well
    // into the file on.
    Mailbox box(text);
    box.fs.StopBefore("Rename", "INBOX.ml_", 1);
    box.Run();
    const auto rewrite = box.fs.Bytes("/mail/INBOX.ml_");
    std::int64_t size = 0, offset = 0;
    ASSERT_TRUE(rewrite && RedoTextSize(*rewrite, &size, &offset));
    EXPECT_GT(offset, static_cast<std::int64_t>(text.size() / 2));
    EXPECT_EQ(offset % 512, 0);
    EXPECT_EQ(offset + size, static_cast<std::int64_t>(text.size()));
  }
  const std::vector<std::string> operations = whole.fs.operation_log();
  const int total = static_cast<int>(operations.size());

  const CrashKind crashes[] = {
      {CrashMode::kKill, 0}, {CrashMode::kPowerLoss, 0}, {CrashMode::kTorn, 1}, {CrashMode::kTorn, 2}, {CrashMode::kTorn, 3}};
  std::map<std::string, std::vector<int>> failures;  // the stops that fail, by crash kind and delivery
  int cases = 0, failed = 0;
  for (int n = 1; n <= total; ++n) {
    for (const CrashKind crash : crashes) {
      for (const bool deliver : {false, true}) {
        ++cases;
        Mailbox box(text);
        box.fs.StopAt(n);
        const int stopped = box.Run();
        ASSERT_TRUE(box.fs.stopped()) << "operation " << n << " is never reached";
        ASSERT_NE(stopped, 0);
        box.fs.Crash(crash.mode, crash.seed);
        if (deliver) {
          ASSERT_TRUE(box.fs.DeliverLocked("/mail/INBOX.ml", DeliveredEntry()));
        }
        const std::string before = box.Mail();
        const int status = box.Run();
        std::string wrong = Misbehaviour(box, whole.Mail().size(), status, before, deliver ? std::vector<int>{kDelivered} : std::vector<int>{},
                                         !(crash.mode == CrashMode::kKill && !deliver));
        if (wrong.empty()) continue;
        const std::string how = Describe(kind, crash, deliver);
        failures[how.substr(0, how.find(',')) + (deliver ? " + delivery" : "")].push_back(n);
        if (++failed <= 5) {
          ADD_FAILURE() << "stop at " << n << " (" << operations[static_cast<std::size_t>(n - 1)] << "), " << how
                        << ": status " << status << ": " << wrong;
        }
      }
    }
  }
  if (!failures.empty()) {
    std::string summary;
    for (const auto& [how, stops] : failures) summary += " " + how + " at " + Ranges(stops) + ";";
    ADD_FAILURE() << failed << " of " << cases << " cases (" << total << " operations) fail:" << summary;
  }
}

INSTANTIATE_TEST_SUITE_P(, EveryMomentTest,
                         ::testing::Values(TextKind::kGrowing, TextKind::kShrinking, TextKind::kSameLength,
                                           TextKind::kLate),
                         TestNameOf);

// One interrupted run: stopped at its `stop`-th change, crashed in `mode`, then perhaps a delivery.
struct Interruption {
  int stop;
  CrashMode mode;
  bool deliver;
};

// The mail box after runs of `text`, each interrupted as given in turn; a delivery after the k-th
// interruption (from 0) delivers entry kDelivered + k. Returns false when a run ends before its stop.
bool Replay(Mailbox& box, const std::vector<Interruption>& interruptions) {
  for (std::size_t k = 0; k < interruptions.size(); ++k) {
    const Interruption& at = interruptions[k];
    box.fs.StopAt(at.stop);
    box.Run();
    if (!box.fs.stopped()) return false;
    box.fs.Crash(at.mode, /*seed=*/k + 1);
    if (at.deliver && !box.fs.DeliverLocked("/mail/INBOX.ml", DeliveredEntry(kDelivered + static_cast<int>(k)))) {
      return false;
    }
  }
  return true;
}

// Two interruptions in a row: every moment of a run, then every moment of the run after it (the
// recovery), each killed or losing power (the second also torn: unsynced blocks kept or lost at
// random), with a delivery after either, both or neither; then a run that must end the work. A recovery that is itself interrupted must lead to the same end.
class TwoInterruptionsTest : public ::testing::TestWithParam<TextKind> {};

// The sanitizers slow each run some fifty times: their build takes every 16th pair of stops (a
// different second stop for each first one), the plain build every pair.
#if defined(MBX_SANITIZED_BUILD)
constexpr int kPairSample = 16;
#else
constexpr int kPairSample = 1;
#endif

TEST_P(TwoInterruptionsTest, NoEntryIsLostOrDoubled) {
  const TextKind kind = GetParam();
  const std::string text = TextOf(kind);
  Mailbox whole(text);
  ASSERT_EQ(whole.Run(), 0) << whole.diagnostic;
  const int total = static_cast<int>(whole.fs.operation_log().size());
  std::map<std::string, std::vector<std::string>> failures;
  int cases = 0, failed = 0;
  for (int first = 1; first <= total; ++first) {
    for (const CrashMode first_mode : {CrashMode::kKill, CrashMode::kPowerLoss}) {
      for (const bool first_delivery : {false, true}) {
        // How many changes the recovery run makes when nothing stops it.
        Mailbox probe(text);
        ASSERT_TRUE(Replay(probe, {{first, first_mode, first_delivery}}));
        probe.Run();
        const int recovery = static_cast<int>(probe.fs.operation_log().size());
        for (int second = 1; second <= recovery; ++second) {
          if ((first * 7 + second) % kPairSample != 0) continue;
          for (const CrashMode second_mode : {CrashMode::kKill, CrashMode::kPowerLoss, CrashMode::kTorn}) {
            for (const bool second_delivery : {false, true}) {
              ++cases;
              Mailbox box(text);
              const std::vector<Interruption> interruptions = {{first, first_mode, first_delivery},
                                                               {second, second_mode, second_delivery}};
              if (!Replay(box, interruptions)) {
                ADD_FAILURE() << "stop " << first << " then " << second << " is never reached";
                continue;
              }
              std::vector<int> delivered;
              if (first_delivery) delivered.push_back(kDelivered);
              if (second_delivery) delivered.push_back(kDelivered + 1);
              const bool quiet = first_mode == CrashMode::kKill && second_mode == CrashMode::kKill && delivered.empty();
              const std::string before = box.Mail();
              const int status = box.Run();
              const std::string wrong = Misbehaviour(box, whole.Mail().size(), status, before, delivered, !quiet);
              if (wrong.empty()) continue;
              const std::string how = std::string(CrashModeName(first_mode)) + (first_delivery ? " + delivery" : "") +
                                      ", then " + CrashModeName(second_mode) + (second_delivery ? " + delivery" : "");
              failures[how].push_back(std::to_string(first) + "/" + std::to_string(second));
              if (++failed <= 5) {
                ADD_FAILURE() << "stop at " << first << " (" << whole.fs.operation_log()[static_cast<std::size_t>(first - 1)]
                              << "), then at " << second << " of the recovery, " << how << ", " << TextKindName(kind)
                              << " text: status " << status << ": " << wrong;
              }
            }
          }
        }
      }
    }
  }
  if (!failures.empty()) {
    std::string summary;
    for (const auto& [how, stops] : failures) {
      summary += " " + how + ": " + std::to_string(stops.size()) + " (first " + stops.front() + ");";
    }
    ADD_FAILURE() << failed << " of " << cases << " cases fail:" << summary;
  }
  RecordProperty("cases", cases);
}

INSTANTIATE_TEST_SUITE_P(, TwoInterruptionsTest,
                         ::testing::Values(TextKind::kGrowing, TextKind::kShrinking, TextKind::kSameLength,
                                           TextKind::kLate),
                         TestNameOf);

// The copy never writes what stands before the part the redo file holds; a byte changed there
// after a crash (a mail file edited, a backup restored) is no state a crash leaves, whatever the
// rest holds.
TEST(TailOnlyRedoTest, AChangeBeforeTheRewrittenTailIsRefused) {
  const std::string text = TextOf(TextKind::kLate);
  for (const int nth : {1, 3, 1000}) {  // before the copy, in it, after it (the removal of the redo file)
    Mailbox box(text);
    if (nth == 1000) {
      box.fs.StopBefore("Remove", "INBOX.ml=", 1);
    } else {
      box.fs.StopBefore("WriteAt", "INBOX.ml", nth);
    }
    ASSERT_NE(box.Run(), 0) << nth;
    ASSERT_TRUE(box.fs.stopped()) << nth;
    box.fs.Crash(CrashMode::kKill);
    std::string edited = box.Mail();
    edited[100] = edited[100] == 'x' ? 'y' : 'x';
    box.fs.WriteWorldFile("/mail/INBOX.ml", edited);
    EXPECT_EQ(box.Run(), 70) << nth << ": " << box.diagnostic;
    EXPECT_EQ(box.Mail(), edited) << nth;
    EXPECT_TRUE(box.fs.Bytes("/mail/INBOX.ml=").has_value()) << nth;
  }
}

// A power loss at the end of the copy, before the mail file is synced, that keeps any set of the
// copy's sectors, not only a prefix (the kernel writes pages back in any order), with the old or
// the new length, with and without a delivery after it: every single sector lost, every single
// sector kept, and 200 seeded sets.
TEST(PageOrderTest, AnySetOfTheCopysSectorsThatSurvivesLeadsToTheSameEnd) {
  for (const TextKind kind : {TextKind::kGrowing, TextKind::kShrinking, TextKind::kSameLength, TextKind::kLate}) {
    const std::string text = TextOf(kind);
    Mailbox whole(text);
    ASSERT_EQ(whole.Run(), 0) << whole.diagnostic;
    const std::vector<std::string> log = whole.fs.operation_log();
    const auto sync = std::find(log.begin(), log.end(), "Sync INBOX.ml");
    ASSERT_NE(sync, log.end()) << TextKindName(kind);
    const int stop = static_cast<int>(sync - log.begin()) + 1;
    const std::int64_t blocks = static_cast<std::int64_t>((std::max(text.size(), whole.Mail().size()) + 511) / 512);
    std::vector<std::function<bool(std::int64_t)>> sets;
    for (std::int64_t b = 0; b < blocks; ++b) {
      sets.push_back([b](std::int64_t block) { return block != b; });
      sets.push_back([b](std::int64_t block) { return block == b; });
    }
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
      sets.push_back([seed](std::int64_t block) {
        return (std::hash<std::uint64_t>{}(seed * 1000003u + static_cast<std::uint64_t>(block)) >> 7 & 1) != 0;
      });
    }
    int failed = 0;
    for (std::size_t set = 0; set < sets.size(); ++set) {
      for (const bool new_size : {false, true}) {
        for (const bool deliver : {false, true}) {
          Mailbox box(text);
          box.fs.StopAt(stop);
          ASSERT_NE(box.Run(), 0);
          ASSERT_TRUE(box.fs.stopped());
          box.fs.CrashKeeping(sets[set], new_size);
          if (deliver) {
            ASSERT_TRUE(box.fs.DeliverLocked("/mail/INBOX.ml", DeliveredEntry()));
          }
          const std::string before = box.Mail();
          const int status = box.Run();
          const std::vector<int> delivered = deliver ? std::vector<int>{kDelivered} : std::vector<int>{};
          const std::string wrong = Misbehaviour(box, whole.Mail().size(), status, before, delivered, deliver);
          if (!wrong.empty() && ++failed <= 5) {
            ADD_FAILURE() << TextKindName(kind) << " text, sector set " << set << ", " << (new_size ? "new" : "old")
                          << " length, " << (deliver ? "delivery" : "no delivery") << ": status " << status << ": "
                          << wrong;
          }
        }
      }
    }
    EXPECT_EQ(failed, 0) << TextKindName(kind) << ": of " << sets.size() * 4 << " cases";
  }
}

// After 70, the line's numbers put the mail back together as the README's recipe does: the mail
// file's first bytes, the redo file's text, and the mail file's bytes from the position named on
// hold every entry once, also when a power loss kept a shrinking text's cut but not its last
// sector, and mail was appended after the cut.
TEST(RecipeTest, TheNumbersOfTheLineAfter70PutEveryEntryBackOnce) {
  const std::string text = TextOf(TextKind::kShrinking);
  Mailbox whole(text);
  ASSERT_EQ(whole.Run(), 0) << whole.diagnostic;
  const std::vector<std::string> log = whole.fs.operation_log();
  const int stop = static_cast<int>(std::find(log.begin(), log.end(), "Sync INBOX.ml") - log.begin()) + 1;
  const struct {
    const char* what;
    std::function<bool(std::int64_t)> keep;
  } cases[] = {
      {"every sector but the first lost", [](std::int64_t block) { return block == 0; }},
      {"only the last sector lost", [&](std::int64_t block) { return block != static_cast<std::int64_t>(whole.Mail().size() / 512); }},
      {"the first half kept", [&](std::int64_t block) { return block < static_cast<std::int64_t>(text.size() / 1024); }},
  };
  for (const auto& c : cases) {
    Mailbox box(text);
    box.fs.StopAt(stop);
    ASSERT_NE(box.Run(), 0) << c.what;
    box.fs.CrashKeeping(c.keep, /*new_size=*/true);
    ASSERT_TRUE(box.fs.DeliverLocked("/mail/INBOX.ml", DeliveredEntry())) << c.what;
    ASSERT_EQ(box.Run(), 70) << c.what << ": " << box.diagnostic;
    const std::string& line = box.diagnostic;
    const auto number_after = [&](const std::string& words) {
      const auto at = line.find(words);
      return at == std::string::npos ? -1L : std::stol(line.substr(at + words.size()));
    };
    const long first = line.find("mail file's first ") == std::string::npos ? 0 : number_after("mail file's first ");
    const long redo_bytes = number_after("followed by the first ") >= 0 ? number_after("followed by the first ")
                                                                        : number_after("kept in the first ");
    const long from = number_after("from position ");
    ASSERT_GE(redo_bytes, 0) << line;
    ASSERT_GT(from, 0) << line;
    const std::string mail = box.Mail(), redo = box.fs.Bytes("/mail/INBOX.ml=").value();
    const std::string merged = mail.substr(0, static_cast<std::size_t>(first)) +
                               redo.substr(0, static_cast<std::size_t>(redo_bytes)) +
                               mail.substr(static_cast<std::size_t>(from - 1));
    std::vector<int> every = OriginalEntries();
    every.push_back(kDelivered);
    EXPECT_EQ(WrongEntries(merged, every), "") << c.what << ": " << line;
    EXPECT_EQ(merged.size(), whole.Mail().size() + DeliveredEntry().size()) << c.what << ": no stale byte in it";
  }
}

// A growing text whose old text is still whole while bytes past its old end are the copy's: the
// new text's there (a power loss kept the copy's later sectors and lost the earlier ones) or zeros
// (written, then lost). They are never taken for mail: the copy is completed. Mail appended after
// the old text is still kept as mail.
TEST(PageOrderTest, BytesPastTheOldEndThatAreTheCopysAreNeverTakenForMail) {
  const std::string text = TextOf(TextKind::kGrowing);
  Mailbox whole(text);
  ASSERT_EQ(whole.Run(), 0) << whole.diagnostic;
  const std::string sorted = whole.Mail();
  ASSERT_GT(sorted.size(), text.size() + 100);
  const std::size_t grown = sorted.size() - text.size();
  const struct {
    const char* what;
    std::string past_old_end;
    bool completed;  // else kept as mail, then sorted in
  } cases[] = {
      {"the new text up to its end", sorted.substr(text.size()), true},
      {"the new text part way", sorted.substr(text.size(), grown / 2), true},
      {"zeros up to the new end", std::string(grown, '\0'), true},
      {"mail delivered", DeliveredEntry(), false},
  };
  for (const auto& c : cases) {
    Mailbox box(text);
    box.fs.StopBefore("WriteAt", "INBOX.ml", 1);  // the redo file is complete, the copy not begun
    ASSERT_NE(box.Run(), 0) << c.what;
    box.fs.Crash(CrashMode::kKill);
    ASSERT_EQ(box.Mail(), text) << c.what;
    box.fs.WriteWorldFile("/mail/INBOX.ml", text + c.past_old_end);
    const int status = box.Run();
    EXPECT_EQ(status, 0) << c.what << ": " << box.diagnostic;
    if (c.completed) {
      EXPECT_TRUE(box.Mail() == sorted) << c.what << ": not an uninterrupted run's text";
    } else {
      EXPECT_EQ(WrongEntries(box.Mail(), {kDelivered}), "") << c.what;
    }
    EXPECT_EQ(WrongEntries(box.Mail(), OriginalEntries()), "") << c.what;
  }
}

// The number of the WriteAt call into `mail` that falls in the middle of an uninterrupted run's
// copy, with `setup` making the world and the run made in `directory`.
int MiddleCopyWrite(const std::function<void(PowerLossFileSystem&)>& setup, const std::string& directory,
                    const std::string& mail) {
  PowerLossFileSystem fs;
  setup(fs);
  std::string diagnostic;
  if (RunIn(fs, directory, &diagnostic) != 0) return 0;
  int writes = 0;
  for (const std::string& operation : fs.operation_log()) writes += operation == "WriteAt " + mail ? 1 : 0;
  return writes / 2 + 1;
}

// Named moments of the replacement, each killed, then a delivery (or none), then a run.
TEST(NamedMomentTest, AKillAtEachStepOfTheCopyKeepsTheMailDeliveredAfterIt) {
  enum class Expect {
    kEverythingKept,    // 0: every entry and the delivered one, sorted and indexed
    kRefusedUntouched,  // 70: the mail file as the delivery left it, the redo file kept
    kCopyCompleted,     // 0: the mail file is an uninterrupted run's
  };
  enum class Where { kBeforeTheCopy, kInsideTheCopy, kAfterTheCopy };
  constexpr int kMiddle = 0;
  const struct {
    const char* name;
    const char* operation;
    const char* fragment;
    int nth;  // kMiddle: the write in the middle of the copy
    Where where;
    bool deliver;
    Expect expect;
  } moments[] = {
      {"the first write into the mail file", "WriteAt", "INBOX.ml", 1, Where::kBeforeTheCopy, true,
       Expect::kEverythingKept},
      {"a write in the middle of the copy", "WriteAt", "INBOX.ml", kMiddle, Where::kInsideTheCopy, true,
       Expect::kRefusedUntouched},
      {"the removal of the redo file, after the copy and the cut", "Remove", "INBOX.ml=", 1, Where::kAfterTheCopy,
       true, Expect::kEverythingKept},
      {"a write in the middle of the copy", "WriteAt", "INBOX.ml", kMiddle, Where::kInsideTheCopy, false,
       Expect::kCopyCompleted},
  };
  for (const TextKind kind : {TextKind::kGrowing, TextKind::kShrinking}) {
    const std::string text = TextOf(kind);
    Mailbox whole(text);
    ASSERT_EQ(whole.Run(), 0) << whole.diagnostic;
    const std::string sorted = whole.Mail();
    const int middle = MiddleCopyWrite(
        [&](PowerLossFileSystem& fs) {
          fs.WriteWorldFile("/mail/INBOX.ml", text);
          fs.SetMaxWrite(kMaxWrite);
        },
        "/mail", "INBOX.ml");
    ASSERT_GE(middle, 3) << TextKindName(kind);
    for (const auto& moment : moments) {
      const std::string name = std::string(moment.name) + ", " + TextKindName(kind) + " text, " +
                               (moment.deliver ? "delivery" : "no delivery");
      Mailbox box(text);
      box.fs.StopBefore(moment.operation, moment.fragment, moment.nth == kMiddle ? middle : moment.nth);
      ASSERT_NE(box.Run(), 0) << name;
      ASSERT_TRUE(box.fs.stopped()) << name;
      box.fs.Crash(CrashMode::kKill);
      const std::string crashed = box.Mail();
      switch (moment.where) {
        case Where::kBeforeTheCopy: ASSERT_TRUE(crashed == text) << name; break;
        case Where::kInsideTheCopy: ASSERT_TRUE(crashed != text && crashed != sorted) << name; break;
        case Where::kAfterTheCopy: ASSERT_TRUE(crashed == sorted) << name; break;
      }
      if (moment.deliver) {
        ASSERT_TRUE(box.fs.DeliverLocked("/mail/INBOX.ml", DeliveredEntry())) << name;
      }
      const std::string before = box.Mail();
      const int status = box.Run();
      const std::string diagnostic = box.diagnostic;
      std::string wrong;
      switch (moment.expect) {
        case Expect::kEverythingKept:
          if (status != 0) wrong = "not 0";
          break;
        case Expect::kRefusedUntouched:
          if (status != 70) wrong = "not 70";
          if (box.Mail() != before) wrong += std::string(wrong.empty() ? "" : "; ") + "the mail file was changed";
          break;
        case Expect::kCopyCompleted:
          if (status != 0) wrong = "not 0";
          if (box.Mail() != sorted) wrong += std::string(wrong.empty() ? "" : "; ") + "not an uninterrupted run's text";
          break;
      }
      if (status == 0 || status == 70) {
        const std::vector<int> delivered = moment.deliver ? std::vector<int>{kDelivered} : std::vector<int>{};
        if (const std::string more = Misbehaviour(box, whole.Mail().size(), status, before, delivered, status == 70); !more.empty()) {
          wrong += (wrong.empty() ? "" : "; ") + more;
        }
      }
      if (!wrong.empty()) {
        ADD_FAILURE() << name << ": status " << status << ": " << wrong
                      << (diagnostic.empty() ? "" : " (" + diagnostic + ")");
      }
    }
  }
}

// A link to a target that is no mail file by its name, dirA/a.ml to dirC/foo, beside a mail file
// dirC/foo.ml: their rewrite and redo files never meet, whatever order the runs take and wherever
// the link's run is stopped. And a link to dirC/real.ml beside dirC/REAL.ML never takes REAL.ML's.
TEST(LinkedMailFileTest, ALinkTargetAndTheMailFilesBesideItHaveCompanionsOfTheirOwn) {
  const std::string text = TextOf(TextKind::kShrinking);
  const std::string other = TextOf(TextKind::kGrowing);
  const auto setup = [&](PowerLossFileSystem& fs) {
    fs.WriteWorldFile("/mail/dirC/foo", text);
    fs.WriteWorldFile("/mail/dirC/foo.ml", other);
    ASSERT_TRUE(fs.Symlink("../dirC/foo", "/mail/dirA/a.ml"));
    fs.SetMaxWrite(kMaxWrite);
  };
  // Every call of an uninterrupted run through the link that touches its rewrite or redo file, or
  // writes into the target.
  std::vector<int> stops;
  {
    PowerLossFileSystem fs;
    setup(fs);
    std::string diagnostic;
    ASSERT_EQ(RunIn(fs, "/mail/dirA", &diagnostic), 0) << diagnostic;
    const std::vector<std::string> log = fs.operation_log();
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].find("foo.~ml") != std::string::npos || log[i].find("WriteAt a.ml") != std::string::npos) {
        stops.push_back(static_cast<int>(i) + 1);
      }
    }
    ASSERT_GE(stops.size(), 5u);
  }
  for (const int stop : stops) {
    PowerLossFileSystem fs;
    setup(fs);
    fs.StopAt(stop);
    std::string diagnostic;
    ASSERT_NE(RunIn(fs, "/mail/dirA", &diagnostic), 0) << stop;
    ASSERT_TRUE(fs.stopped()) << stop;
    fs.Crash(CrashMode::kKill);
    // The run beside the target treats foo.ml alone, and leaves the link's files alone.
    const auto link_files = [&] {
      std::map<std::string, std::string> files;
      for (const std::string& name : fs.Names("/mail/dirC")) {
        if (name.find("~ml") != std::string::npos) files[name] = fs.Bytes("/mail/dirC/" + name).value_or("?");
      }
      return files;
    };
    const auto before = link_files();
    EXPECT_EQ(RunIn(fs, "/mail/dirC", &diagnostic), 0) << stop << ": " << diagnostic;
    EXPECT_TRUE(link_files() == before) << stop;
    EXPECT_EQ(WrongEntries(fs.Bytes("/mail/dirC/foo.ml").value(), OriginalEntries()), "") << stop;
    // Then the link's run settles its own interrupted copy.
    EXPECT_EQ(RunIn(fs, "/mail/dirA", &diagnostic), 0) << stop << ": " << diagnostic;
    EXPECT_EQ(WrongEntries(fs.Bytes("/mail/dirC/foo").value(), OriginalEntries()), "") << stop;
    EXPECT_EQ(WrongEntries(fs.Bytes("/mail/dirC/foo.ml").value(), OriginalEntries()), "") << stop;
    EXPECT_TRUE(link_files().empty()) << stop;
  }
  PowerLossFileSystem fs;
  fs.WriteWorldFile("/mail/dirC/real.ml", text);
  fs.WriteWorldFile("/mail/dirC/REAL.ML", other);
  fs.WriteWorldFile("/mail/dirC/REAL.ml_", "REAL.ML's unfinished rewrite");
  ASSERT_TRUE(fs.Symlink("../dirC/real.ml", "/mail/dirA/x.ml"));
  ASSERT_EQ(fs.EnterDirectory("/mail/dirA"), 0);
  const MailFileNames names("x.ml", "x");
  EXPECT_EQ(names.Rewrite(fs), "/mail/dirC/real.ml_");
  EXPECT_EQ(names.Redo(fs), "/mail/dirC/real.ml=");
}

// A redo file an earlier version made through such a link, named after foo.ml: the link's run
// cannot tell whose it is and stops with 70, changing nothing.
TEST(LinkedMailFileTest, AnEarlierVersionsRedoFileBesideALinkTargetStopsTheLinksRun) {
  PowerLossFileSystem fs;
  const std::string text = TextOf(TextKind::kShrinking);
  fs.WriteWorldFile("/mail/dirC/foo", text);
  fs.WriteWorldFile("/mail/dirC/foo.ml=", "a redo file of an earlier version");
  ASSERT_TRUE(fs.Symlink("../dirC/foo", "/mail/dirA/a.ml"));
  std::string diagnostic;
  EXPECT_EQ(RunIn(fs, "/mail/dirA", &diagnostic), 70);
  EXPECT_NE(diagnostic.find("foo.ml= may be the redo file"), std::string::npos) << diagnostic;
  EXPECT_TRUE(fs.Bytes("/mail/dirC/foo") == text);
}

// A mail file that is a symbolic link, d1/x.ml to d2/real.ml: a kill in the middle of the copy
// of a run in d1, then a run in d2. That run must not take the half-copied text for the mail: it
// finishes the copy first, or stops with 70 and the sorted text is kept in a redo file.
TEST(LinkedMailFileTest, ARunBesideTheTargetNeverSortsAHalfCopiedText) {
  for (const TextKind kind : {TextKind::kGrowing, TextKind::kShrinking}) {
    const std::string text = TextOf(kind);
    const auto setup = [&](PowerLossFileSystem& fs) {
      fs.WriteWorldFile("/mail/d2/real.ml", text);
      ASSERT_TRUE(fs.Symlink("../d2/real.ml", "/mail/d1/x.ml"));
      fs.SetMaxWrite(kMaxWrite);
    };
    const int middle = MiddleCopyWrite(setup, "/mail/d1", "x.ml");
    ASSERT_GE(middle, 2) << TextKindName(kind);
    PowerLossFileSystem fs;
    setup(fs);
    std::string diagnostic;
    fs.StopBefore("WriteAt", "x.ml", middle);
    ASSERT_NE(RunIn(fs, "/mail/d1", &diagnostic), 0);
    ASSERT_TRUE(fs.stopped());
    fs.Crash(CrashMode::kKill);
    const std::string crashed = fs.Bytes("/mail/d2/real.ml").value();
    ASSERT_TRUE(crashed != text);
    ASSERT_FALSE(WrongEntries(crashed, OriginalEntries()).empty()) << "the copy is cut off in the middle";

    const int status = RunIn(fs, "/mail/d2", &diagnostic);
    const std::string mail = fs.Bytes("/mail/d2/real.ml").value();
    std::string wrong;
    if (status == 70) {
      if (mail != crashed) wrong = "the mail file was changed; ";
      bool kept = false;
      for (const std::string directory : {"/mail/d1", "/mail/d2"}) {
        for (const std::string& file : fs.Names(directory)) {
          std::int64_t size = 0, offset = 0;
          const std::string bytes = fs.Bytes(directory + "/" + file).value_or("");
          kept = kept || (file.ends_with(".ml=") && RedoTextSize(bytes, &size, &offset) &&
                          WrongEntries(mail.substr(0, static_cast<std::size_t>(offset)) +
                                           bytes.substr(0, static_cast<std::size_t>(size)),
                                       OriginalEntries())
                              .empty());
        }
      }
      if (!kept) wrong += "no redo file holds the sorted text";
    } else if (status != 0) {
      wrong = diagnostic;
    } else if (const std::string entries = WrongEntries(mail, OriginalEntries()); !entries.empty()) {
      wrong = "mail:" + entries;
    } else {
      for (const std::string& file : fs.Names("/mail/d2")) {
        if (file.ends_with(".ml=") || file.ends_with(".ml_")) wrong += file + " left; ";
      }
      const auto fresh = FreshIndexesOf(mail);
      if (!fresh || fs.Bytes("/mail/d2/real.v$$") != fresh->first || fs.Bytes("/mail/d2/real.t$$") != fresh->second) {
        wrong += "the indexes are not a fresh build's";
      }
    }
    if (!wrong.empty()) ADD_FAILURE() << TextKindName(kind) << " text: status " << status << ": " << wrong;
  }
}

}  // namespace
}  // namespace mbx
