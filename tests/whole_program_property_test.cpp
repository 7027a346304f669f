// The whole program on random mail directories, a few hundred of them from a fixed seed, run, then
// given more mail (ordinary mails, mails cut off after their header lines, header lines right
// after header lines) and run again, then run once more. After each run every mail file holds the
// same text as before (as a multiset of lines, after the line rules, with an empty subject line
// after a cut-off mail), in well-formed lines; its offset index holds the positions of its header
// lines as a fresh build finds them, its title index their records; the entries stand in the order
// a literal exchange sort over their dates and times gives, equal keys included. An update of the indexes a run left, after the mail was
// appended, writes what a fresh build of the same text writes. A run after a run changes no byte
// of a file that got no mail in between. After every run each mail file's indexes are those a
// fresh build of its text writes, worked out from the line rules.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>

#include "keys/day_number.h"
#include "keys/time_key.h"
#include "literal_exchange_sort.h"
#include "mail_file/header_line.h"
#include "ordering/build_indexes.h"
#include "ordering/exchange_order.h"
#include "ordering/order_mail_files.h"
#include "reference_index.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Line;
using testing::ReadFile;
using testing::ReferenceLines;
using testing::TakenHeaders;
using testing::TempDir;
using testing::WriteFile;

class NullSink : public ByteSink {
 public:
  void Write(std::string_view) override {}
};

std::string RandomText(std::mt19937& rng, std::size_t length) {
  static const char* const pieces[] = {"a", "b", "Z", " ", "1", "/", ":", "\x82\xA0", "\x8E\xF3", "\x81\x40", "x"};
  std::string text;
  while (text.size() < length) text += pieces[rng() % 11];
  return text;
}

std::string RandomHeader(std::mt19937& rng) {
  static const char* const starts[] = {"MAIL", "mail", "Mail", "mAiL"};
  static const char* const dates[] = {"98/03/15", "98/03/16", "97/12/31", "00/01/01", "98/3/15", "", "98/03", "1998/03/15"};
  static const char* const times[] = {"12:00:00", "09:30:00", "12:00", "9:05", "", "23:59:59"};
  std::string header = std::string(starts[rng() % 4]) + "          (" + RandomText(rng, rng() % 10);
  header.resize(27, ' ');
  header += dates[rng() % 8];
  if (header.size() > 35) header.resize(35);
  if (rng() % 5 == 0) return header;  // ends inside the date or before the time
  header.resize(36, ' ');
  header += times[rng() % 6];
  if (rng() % 2) {
    header.resize(52, ' ');
    header += RandomText(rng, rng() % 24);
  }
  return header;
}

std::string RandomEnding(std::mt19937& rng) {
  switch (rng() % 12) {
    case 0: return "\r";
    case 1: return "\n\r\n";  // an LF inside the line, then the line ends at the next CR
    default: return "\r\n";
  }
}

std::string RandomMailFile(std::mt19937& rng) {
  std::string text;
  if (rng() % 10 == 0) return text;  // empty
  if (rng() % 4 == 0) text += "preamble " + RandomText(rng, 5) + "\r\n";
  const int entries = static_cast<int>(rng() % 25);
  const bool headerless = rng() % 10 == 0;
  for (int e = 0; e < entries; ++e) {
    // (A header's line must end there: joined to the next lines, its tail would not fit its record.)
    text += (headerless ? "no header " : RandomHeader(rng)) + (rng() % 6 == 0 ? "\r" : "\r\n");
    if (rng() % 30 == 0) text += RandomHeader(rng) + "\r\n";  // a header line right after a header
    text += "Subject:      " + RandomText(rng, rng() % 60) + RandomEnding(rng);
    const int body = static_cast<int>(rng() % 4);
    for (int b = 0; b < body; ++b) {
      std::string line = RandomText(rng, rng() % 40);
      if (rng() % 15 == 0) line.insert(line.size() / 2, 1, '\0');
      text += line + RandomEnding(rng);
    }
  }
  if (rng() % 6 == 0) {
    text += "last line without terminator";
  } else if (!headerless && rng() % 8 == 0) {
    text += RandomHeader(rng) + (rng() % 2 ? "\r\n" : "\r");  // a cut-off last mail: its header alone
  }
  if (rng() % 8 == 0) text += "\x1A";
  if (rng() % 20 == 0) text += "after the end of the text\r\n";
  if (rng() % 12 == 0) {  // two DOS files joined, each ending in 1Ah
    text += "\x1A";
    text += RandomHeader(rng) + "\r\nSubject:      joined\r\n" + RandomText(rng, 20) + "\r\n\x1A";
  }
  return text;
}

// Mail appended to a mail file between runs: ordinary mails, some with a header line right after
// their header line, and perhaps last a mail cut off after its header line.
std::string RandomAppend(std::mt19937& rng) {
  std::string text;
  const int mails = static_cast<int>(rng() % 3);
  for (int m = 0; m < mails; ++m) {
    text += RandomHeader(rng) + "\r\n";
    if (rng() % 4 == 0) text += RandomHeader(rng) + "\r\n";  // taken as its subject line
    text += "Subject:      " + RandomText(rng, rng() % 30) + "\r\n";
    for (int b = static_cast<int>(rng() % 3); b > 0; --b) text += RandomText(rng, rng() % 40) + "\r\n";
  }
  if (mails == 0 || rng() % 3 == 0) text += RandomHeader(rng) + "\r\n";  // cut off after its header line
  return text;
}

void BuildIndexesOf(const std::string& base) {
  NullSink sink;
  Console console(25, Console::Kind::kStream, sink, "");
  RunContext context(RealFileSystem(), console);
  const auto error = testing::FatalErrorOf([&] {
    BuildIndexes(context, MailFileNames(base));
  });
  ASSERT_FALSE(error) << "fatal error " << error->number() << " indexing " << base;
}

// The lines of a text as a rewrite keeps them: a line ending in LF (only the last line of a text
// can) loses its trailing CR and LF bytes, which no terminator could keep apart from the next line.
std::multiset<std::string> LineSet(const std::string& bytes) {
  std::multiset<std::string> set;
  for (Line& line : ReferenceLines(bytes)) {
    if (!line.text.empty() && line.text.back() == '\n') {
      while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r')) line.text.pop_back();
    }
    set.insert(line.text);
  }
  return set;
}

// Whether some header line of a text is directly followed by another header line (the subject
// line of the first).
bool HasHeaderAfterHeader(const std::string& bytes) {
  const auto lines = ReferenceLines(bytes);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (IsHeaderLine(lines[i].text) && IsHeaderLine(lines[i + 1].text)) return true;
  }
  return false;
}

// Whether the last line of a text is a header line alone: a cut-off last mail.
bool EndsInLoneHeader(const std::string& bytes) {
  const auto lines = ReferenceLines(bytes);
  const auto taken = TakenHeaders(lines);
  return !taken.empty() && taken.back() + 1 == lines.size();
}

// A line as a rewrite keeps it (see LineSet).
std::string KeptLine(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  return text;
}

// The lines of the text a run makes of `before`: the lines before the first header line, then the
// entries in the order of the exchange sort over their keys, a cut-off last mail with an empty
// subject line.
std::vector<std::string> SortedLines(const std::string& before) {
  const auto lines = ReferenceLines(before);
  const auto taken = TakenHeaders(lines);
  std::vector<std::string> sorted;
  const std::size_t first = taken.empty() ? lines.size() : taken.front();
  for (std::size_t i = 0; i < first; ++i) sorted.push_back(KeptLine(lines[i].text));
  std::vector<std::vector<std::string>> entries;
  std::vector<SortKey> keys;
  for (std::size_t e = 0; e < taken.size(); ++e) {
    const std::size_t end = e + 1 < taken.size() ? taken[e + 1] : lines.size();
    std::vector<std::string>& entry = entries.emplace_back();
    for (std::size_t i = taken[e]; i < end; ++i) entry.push_back(KeptLine(lines[i].text));
    if (entry.size() == 1) entry.push_back("");
    const std::string& header = lines[taken[e]].text;
    keys.push_back({DayNumber(DateText(header)), TimeKey(TimeText(header))});
  }
  for (const std::int32_t record : testing::LiteralExchangeSort(keys)) {
    const auto& entry = entries[static_cast<std::size_t>(record)];
    sorted.insert(sorted.end(), entry.begin(), entry.end());
  }
  return sorted;
}

// A mail file after a run, against its text before the run.
void CheckMailFile(const std::string& base, const std::string& before, const std::string& context) {
  const std::string after = ReadFile(base + ".ML");
  // Every line is kept; a cut-off mail gets an empty subject line.
  std::multiset<std::string> lines_before = LineSet(before);
  if (EndsInLoneHeader(before)) lines_before.insert("");
  EXPECT_EQ(LineSet(after), lines_before) << context;
  if (LineSet(after) != lines_before && std::getenv("MBX_PROPERTY_DUMP")) {
    WriteFile(std::string(std::getenv("MBX_PROPERTY_DUMP")) + ".before", before);
    WriteFile(std::string(std::getenv("MBX_PROPERTY_DUMP")) + ".after", after);
  }
  const auto lines = ReferenceLines(after);
  // The entries stand in the exchange sort's order, equal keys included.
  std::vector<std::string> kept_after;
  for (const Line& line : lines) kept_after.push_back(KeptLine(line.text));
  EXPECT_TRUE(kept_after == SortedLines(before)) << context << ": not in the exchange sort's order";
  std::string joined;
  for (const Line& line : lines) joined += line.text + "\r\n";
  // Only whole CR LF lines up to the end of the text; from the first 1Ah on, the old file's bytes
  // after its own text, unchanged.
  const std::size_t end = std::min(after.find('\x1A'), after.size());
  EXPECT_EQ(after.substr(0, end), joined) << context;
  const std::size_t old_end = std::min(before.find('\x1A'), before.size());
  EXPECT_EQ(after.substr(end), before.substr(old_end)) << context;

  // The indexes of a fresh build of the new text (checked after every run), in date order.
  std::vector<SortKey> keys;
  for (const std::size_t i : TakenHeaders(lines)) {
    keys.push_back({DayNumber(DateText(lines[i].text)), TimeKey(TimeText(lines[i].text))});
  }
  // A cut-off mail is sorted like the others and gets an empty subject line: no text ends in a
  // header line alone after a run.
  EXPECT_FALSE(EndsInLoneHeader(after)) << context;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    EXPECT_FALSE(keys[i] < keys[i - 1]) << context << " entry " << i;
    if (keys[i] < keys[i - 1] && std::getenv("MBX_PROPERTY_DUMP")) {
      WriteFile(std::string(std::getenv("MBX_PROPERTY_DUMP")) + ".before", before);
      WriteFile(std::string(std::getenv("MBX_PROPERTY_DUMP")) + ".after", after);
    }
  }
}

// The update of the indexes in the working directory, made on a copy, writes what a fresh build
// of the same text writes on another copy.
void ExpectUpdateIsAFreshBuild(const std::string& base, const std::string& context) {
  const std::string here = std::filesystem::current_path();
  TempDir updated, fresh;
  for (const char* suffix : {".ML", ".v$$", ".t$$"}) WriteFile(updated / (base + suffix), ReadFile(base + suffix));
  WriteFile(fresh / (base + ".ML"), ReadFile(base + ".ML"));
  for (const TempDir* dir : {&updated, &fresh}) {
    EXPECT_EQ(chdir(dir->path().c_str()), 0);
    BuildIndexesOf(base);
  }
  EXPECT_EQ(chdir(here.c_str()), 0);
  EXPECT_TRUE(testing::DirectoryFiles(updated.path()) == testing::DirectoryFiles(fresh.path())) << context;
}

std::map<std::string, std::string> FilesHere() { return testing::DirectoryFiles("."); }

// A run in the working directory, its screen added to `sink`; see RunBothWays.
int RunHere(testing::StringSink& sink, const std::string& context) {
  return testing::RunBothWays(".", context, [&] {
    Console console(25, Console::Kind::kStream, sink, "");
    return RunOrder(RealFileSystem(), console, nullptr);
  });
}

// --check, then a run: --check writes nothing, and it says a run changes something
// exactly when it does. Then each mail file is checked against its text before the run.
void CheckThenRun(const std::map<std::string, std::string>& before, testing::StringSink& sink,
                  const std::string& context) {
  const auto unchecked = FilesHere();
  testing::StringSink verdict;
  int check_status;
  {
    testing::StringSink quiet;
    Console console(25, Console::Kind::kQuiet, quiet, "");
    RunOptions options;
    options.check = true;
    options.report = &verdict;
    check_status = RunOrder(RealFileSystem(), console, nullptr, nullptr, options);
  }
  EXPECT_TRUE(FilesHere() == unchecked) << context << ": --check changed the directory";
  ASSERT_EQ(RunHere(sink, context), 0) << context;
  EXPECT_EQ(check_status, FilesHere() == unchecked ? 0 : 1) << context << ": --check said\n" << verdict.text;
  for (const auto& [base, text] : before) CheckMailFile(base, text, context + " " + base);
}

TEST(WholeProgram, KeepsEveryLineSortsAndIndexesAndIsStable) {
  std::mt19937 rng(19980315);
  const std::string here = std::filesystem::current_path();
  int kept_files = 0, appended_files = 0, lone_files = 0, chained_files = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string context = "round " + std::to_string(round);
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::map<std::string, std::string> before;
    const int files = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < files; ++f) {
      const std::string base = "BOX" + std::to_string(f);
      std::string text = RandomMailFile(rng);
      WriteFile(base + ".ML", text);
      switch (rng() % 4) {
        case 0: break;                                // no index yet
        case 1: BuildIndexesOf(base); break;          // up to date
        case 2:                                       // entries appended since
          BuildIndexesOf(base);
          if (text.find('\x1A') == std::string::npos) {
            text += RandomMailFile(rng);
            WriteFile(base + ".ML", text);
          }
          break;
        case 3:                                       // the mail file replaced since
          BuildIndexesOf(base);
          text = RandomMailFile(rng);
          WriteFile(base + ".ML", text);
          break;
      }
      ExpectUpdateIsAFreshBuild(base, context + " " + base);
      before[base] = text;
    }
    testing::StringSink sink;
    CheckThenRun(before, sink, context);

    // Mail for some of the files, then a run: the update of each index is a fresh build, and the
    // files that got none stay as they are.
    const auto first = FilesHere();
    std::map<std::string, std::string> appended;
    for (const auto& [file, text] : first) {
      if (!file.ends_with(".ML") || rng() % 2 == 0) continue;
      const std::string name = file.substr(0, file.find('.'));
      appended[name] = text + RandomAppend(rng);
      WriteFile(file, appended[name]);
      ExpectUpdateIsAFreshBuild(name, context + " " + name);
      ++appended_files;
      if (EndsInLoneHeader(appended[name])) ++lone_files;
      if (HasHeaderAfterHeader(appended[name]) && !HasHeaderAfterHeader(text)) ++chained_files;
    }
    CheckThenRun(appended, sink, "after mail came, " + context);
    const auto second = FilesHere();
    for (const auto& [file, bytes] : first) {
      if (appended.count(file.substr(0, file.find('.'))) != 0) continue;
      ++kept_files;
      EXPECT_TRUE(second.at(file) == bytes) << context << ": a run without new mail changed " << file;
    }

    // Once more: nothing changes.
    ASSERT_EQ(RunHere(sink, "third run, " + context), 0) << context;
    EXPECT_TRUE(FilesHere() == second) << context << ": a third run changed the files";
    // With MBX_PROPERTY_RECORD=DIR, every round's files and screen are kept there, so that two
    // builds can be compared byte for byte.
    if (const char* record = std::getenv("MBX_PROPERTY_RECORD")) {
      for (const auto& [name, bytes] : second) WriteFile(std::string(record) + "/" + std::to_string(round) + "." + name, bytes);
      WriteFile(std::string(record) + "/" + std::to_string(round) + ".screen", sink.text);
    }
    ASSERT_EQ(chdir(here.c_str()), 0);
    if (::testing::Test::HasFailure()) break;
  }
  // The cases meant are met often enough.
  EXPECT_GT(kept_files, 600);  // index files included
  EXPECT_GT(appended_files, 250);
  EXPECT_GT(lone_files, 80);     // of them, ending in a mail cut off after its header line
  EXPECT_GT(chained_files, 40);  // with a header line right after a header line in the new mail
}

}  // namespace
}  // namespace mbx
