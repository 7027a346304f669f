// The whole treatment of a mail file, run in-process over a seam that can fail any call.
#include "ordering/order_mail_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "fault_file_system.h"
#include "mail_file/mail_reader.h"
#include "mail_file/offset_index.h"
#include "mail_file/mail_discovery.h"
#include "ordering/build_indexes.h"
#include "ordering/replace_mail_file.h"
#include "reference_index.h"
#include "run_fixture.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::FaultFileSystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::StringSink;

class OrderMailFilesTest : public testing::RunFixture<> {
 protected:
  const std::string c_ = Entry("98/03/17", "08:00:00", "C", {"c body"});
  const std::string a_ = Entry("98/03/15", "08:00:00", "A", {"a body", "a more"});
  const std::string b_ = Entry("98/03/16", "08:00:00", "B", {"b body"});
};

TEST_F(OrderMailFilesTest, SortsRewritesAndReplacesInPlaceThroughADurableRedoFile) {
  WriteFile("INBOX.ML", c_ + a_ + b_);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_);
  EXPECT_EQ(testing::DirectoryNames("."), (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"}));
  // Durability: the rewrite file is synced before it becomes the redo file, the directory after
  // that; the mail file is synced after the copy, before the redo file goes; the mail file is
  // never removed or renamed over.
  std::vector<std::string> replacement;
  for (const std::string& call : fs_.log) {
    if (call.starts_with("Sync") || call.starts_with("Remove") || call.starts_with("Rename")) replacement.push_back(call);
  }
  EXPECT_EQ(replacement, (std::vector<std::string>{"Remove INBOX.ml_", "Sync INBOX.ml_", "Remove INBOX.v$$",
                                                    "Remove INBOX.t$$", "Rename INBOX.ml_ INBOX.ml=",
                                                    "SyncDirectory .", "Sync INBOX.ML", "Remove INBOX.ml=",
                                                    "SyncDirectory ."}));
}

// When the text is to be rewritten, the index update writes no record that the replacement would
// remove again: the indexes hold only the records they had (when they agree with the text) until
// the rebuild. A text kept as it is has its new records written by the update.
TEST_F(OrderMailFilesTest, TheUpdateHoldsTheRecordsOfATextToBeRewritten) {
  struct IndexSizes : RunStatus {
    std::vector<std::size_t> at_sort;  // of the offset and the title index as the sort begins
    void PhaseBegins(Phase phase) override {
      if (phase == Phase::kSort) at_sort = {ReadFile("INBOX.v$$").size(), ReadFile("INBOX.t$$").size()};
    }
  };
  const std::string d = Entry("98/03/18", "08:00:00", "D", {"d body"});
  const struct {
    const char* name;
    std::string indexed;   // the text the indexes were made of (none when empty)
    std::string text;      // the text the run finds
    std::vector<std::size_t> at_sort;
  } cases[] = {
      {"fresh, out of order", "", c_ + a_ + b_, {0, 0}},
      {"fresh, in order", "", a_ + b_ + c_, {12, 240}},
      {"indexed, mail out of order appended", a_ + c_, a_ + c_ + b_, {8, 160}},
      {"indexed, mail in order appended", a_ + b_, a_ + b_ + c_ + d, {16, 320}},
      {"fresh, not plain", "", a_ + b_ + "x\ny\r\n", {0, 0}},
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    if (!c.indexed.empty()) {
      WriteFile("INBOX.ML", c.indexed);
      Console console(25, Console::Kind::kStream, sink_, "");
      RunContext context(fs_, console);
      BuildIndexes(context, MailFileNames("INBOX"));
    }
    WriteFile("INBOX.ML", c.text);
    IndexSizes sizes;
    sink_.text.clear();
    Console console(25, Console::Kind::kStream, sink_, "");
    ASSERT_EQ(RunOrder(fs_, console, nullptr, &sizes), 0) << c.name;
    EXPECT_EQ(sizes.at_sort, c.at_sort) << c.name;
    const testing::ReferenceIndex expected = testing::ReferenceIndexOf(ReadFile("INBOX.ML"));
    EXPECT_EQ(ReadFile("INBOX.v$$"), expected.offsets) << c.name;
    EXPECT_EQ(ReadFile("INBOX.t$$"), expected.titles) << c.name;
  }
}

TEST_F(OrderMailFilesTest, AFileAlreadyInOrderIsNotRewrittenAndItsCurrentIndexesStay) {
  WriteFile("INBOX.ML", a_ + b_ + c_);
  ASSERT_EQ(Run(), 0);
  const std::string screen = sink_.text;
  const std::string offsets = ReadFile("INBOX.v$$"), titles = ReadFile("INBOX.t$$");
  sink_.text.clear();
  fs_.log.clear();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_);
  EXPECT_EQ(ReadFile("INBOX.v$$"), offsets);
  EXPECT_EQ(ReadFile("INBOX.t$$"), titles);
  // Neither the mail file nor the indexes, which already hold a fresh build's records, are
  // written.
  for (const std::string& call : fs_.log) {
    EXPECT_FALSE(call.starts_with("Open INBOX.ml_") || call.starts_with("Rename") || call.starts_with("WriteAt INBOX.") ||
                 call.starts_with("Truncate INBOX.") || call.starts_with("Remove INBOX.v") || call.starts_with("Remove INBOX.t") ||
                 call.starts_with("Append INBOX."))
        << call;
  }
  // The screen is a whole run's: the index update shows nothing new, the rebuild every entry.
  const std::string rebuild = screen.substr(screen.find("      ", screen.find("INBOX.ML 3")));
  EXPECT_TRUE(sink_.text.ends_with(rebuild.substr(rebuild.find(" 1 / ")))) << sink_.text;
  EXPECT_TRUE(sink_.text.starts_with("INBOX.ML 3 \r\n")) << sink_.text;
}

TEST_F(OrderMailFilesTest, ShowsTheWholeRunOnTheStream) {
  WriteFile("INBOX.ML", c_ + a_ + b_);
  ASSERT_EQ(Run(), 0);
  const std::string length = std::to_string(c_.size() + a_.size() + b_.size());
  auto index_lines = [&](std::size_t second, std::size_t third) {
    return " 1 / " + length + " \r\n 1 \r\n " + std::to_string(second + 1) + " / " + length + " \r\n 2 \r\n " +
           std::to_string(third + 1) + " / " + length + " \r\n 3 \r\n";
  };
  EXPECT_EQ(sink_.text, index_lines(c_.size(), c_.size() + a_.size()) + "INBOX.ML 3 \r\n" +
                            " 1 / 3      " + " 1 / 2      " + " 2 / 3      " +
                            index_lines(a_.size(), a_.size() + b_.size()));
}

// The screen a run on a terminal ends with, row for row: the heading, the sort's last comparison
// (j / k from column 5), the rebuild's last header line (its position / the text's length) and its
// count; after a key that stops the sort, the comparison shown last before it.
TEST_F(OrderMailFilesTest, ARunOnATerminalEndsWithItsLastProgressOnTheScreen) {
  std::string twelve;  // 12 entries of 66 bytes, latest first: 792 bytes, the last one at 727
  for (int day = 28; day > 16; --day) twelve += Entry("98/03/" + std::to_string(day), "08:00:00", "s", {"b"});
  const struct {
    const char* name;
    std::string text;
    int status;
    std::vector<std::string> rows;  // from row 1; the rest of the 25 rows are blank
  } cases[] = {
      // Sorted, the entries of 79, 71 and 71 bytes: the last one at 151 of 221.
      {"three entries", c_ + a_ + b_, 0, {"INBOX.ML 3", "     2 / 3", "     151 / 221", " 3"}},
      {"twelve entries", twelve, 0, {"INBOX.ML 12", "     11 / 12", "     727 / 792", " 12"}},
      {"a key that stops the sort", c_ + a_ + Entry("E5/01/01", "08:00:00", "bad") + b_, 6,
       {"INBOX.ML 4", "     1 / 3"}},
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", c.text);
    Console console(25, Console::Kind::kTerminal, sink_, "");
    ASSERT_EQ(RunOrder(fs_, console, nullptr), c.status) << c.name;
    for (int row = 1; row <= 25; ++row) {
      const auto index = static_cast<std::size_t>(row - 1);
      std::string expected = index < c.rows.size() ? c.rows[index] : "";
      expected.resize(80, ' ');
      EXPECT_EQ(console.screen().RowText(row), expected) << c.name << ", row " << row;
    }
  }
}

TEST_F(OrderMailFilesTest, DiskFullWhileRewritingLeavesTheMailFileIntact) {
  WriteFile("INBOX.ML", c_ + a_ + b_);
  fs_.FailOn("Append", ".ml_", ENOSPC);
  EXPECT_EQ(Run(), 61);
  EXPECT_EQ(ReadFile("INBOX.ML"), c_ + a_ + b_);
  EXPECT_TRUE(Exists("INBOX.v$$"));
  EXPECT_TRUE(Exists("INBOX.t$$"));
  // The next run finds an index in date order, rebuilds it and completes.
  FaultFileSystem clean;
  Console console(25, Console::Kind::kStream, sink_, "");
  ASSERT_EQ(RunOrder(clean, console, nullptr), 0);
  EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_);
}

TEST_F(OrderMailFilesTest, EveryFailureOfTheReplacementKeepsTheMail) {
  const struct {
    const char* operation;
    const char* fragment;
    int error;
    int number;
  } cases[] = {
      {"Sync", ".ml_", EIO, 57},       {"Close", ".ml_", ENOSPC, 61}, {"Remove", ".v$$", EACCES, 75},
      {"Rename", ".ml_", EXDEV, 74},   {"Lock", ".ML", EWOULDBLOCK, 70},
      {"Open", ".v$$", EROFS, 70},     {"Open", ".ML", EMFILE, 67},
  };
  for (const auto& c : cases) {
    WriteFile("INBOX.ML", c_ + a_ + b_);
    FaultFileSystem fs;
    fs.FailOn(c.operation, c.fragment, c.error);
    Console console(25, Console::Kind::kStream, sink_, "");
    EXPECT_EQ(RunOrder(fs, console, nullptr), c.number) << c.operation << " " << c.fragment;
    EXPECT_EQ(ReadFile("INBOX.ML"), c_ + a_ + b_) << c.operation << " " << c.fragment;
    // Every step that failed comes before the redo file exists: the rewrite file goes too, and
    // the next run rebuilds what was removed.
    EXPECT_FALSE(Exists("INBOX.ml_")) << c.operation << " " << c.fragment;
    EXPECT_FALSE(Exists("INBOX.ml=")) << c.operation << " " << c.fragment;
    FaultFileSystem clean;
    Console again(25, Console::Kind::kStream, sink_, "");
    EXPECT_EQ(RunOrder(clean, again, nullptr), 0) << c.operation << " " << c.fragment;
    EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_) << c.operation << " " << c.fragment;
  }
}

// After an interrupted copy, --check says it would finish it, and -v says the run did.
TEST_F(OrderMailFilesTest, AnInterruptedCopyIsNamedByTheCheckAndTheVerboseLine) {
  const std::vector<std::string> body(1100, std::string(998, 'b'));  // over 1 MiB: several blocks
  const std::string late = Entry("98/03/17", "08:00:00", "late", body);
  const std::string early = Entry("98/03/15", "08:00:00", "early", body);
  WriteFile("INBOX.ML", late + early);
  {
    FaultFileSystem fs;
    fs.FailOn("CopyRange", "INBOX.ML", EIO, 2);
    StringSink quiet;
    Console console(25, Console::Kind::kQuiet, quiet, "");
    ASSERT_EQ(RunOrder(fs, console, nullptr), 57);
  }
  ASSERT_TRUE(Exists("INBOX.ml="));
  const auto run = [&](bool check) {
    StringSink report, diagnostics, quiet;
    RunOptions options;
    options.check = check;
    options.verbose = true;
    options.report = &report;
    options.diagnostics = &diagnostics;
    Console console(25, Console::Kind::kQuiet, quiet, "");
    FaultFileSystem fs;
    const int status = RunOrder(fs, console, nullptr, nullptr, options);
    return std::tuple{status, report.text, diagnostics.text};
  };
  const auto [check_status, check_lines, check_verbose] = run(true);
  EXPECT_EQ(check_status, 1);
  EXPECT_EQ(check_lines, "INBOX.ML: would finish the interrupted copy in INBOX.ml=\n");
  EXPECT_TRUE(check_verbose.starts_with("INBOX.ML: 2 entries, 0 moved, would finish an interrupted copy, unchanged, "))
      << check_verbose;
  EXPECT_TRUE(Exists("INBOX.ml="));
  const auto [status, lines, verbose] = run(false);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(verbose.starts_with("INBOX.ML: 2 entries, 0 moved, finished an interrupted copy, unchanged, ")) << verbose;
  EXPECT_EQ(ReadFile("INBOX.ML"), early + late);
  EXPECT_FALSE(Exists("INBOX.ml="));
}

// A stop during the copy into the mail file, once the redo file holds the sorted text: the run
// ends with the failure's number and keeps the redo file, and the next run settles what it finds
// (a copy not begun, cut off, finished but not synced, or finished with the redo file left).
TEST_F(OrderMailFilesTest, EveryStopDuringTheCopyIsSettledByTheNextRun) {
  // Entries of over 1 MiB: the copy writes them in several blocks.
  const std::vector<std::string> body(1100, std::string(998, 'b'));
  const std::string late = Entry("98/03/17", "08:00:00", "late", body);
  const std::string middle = Entry("98/03/16", "08:00:00", "middle", body);
  const std::string early = Entry("98/03/15", "08:00:00", "early", body);
  const struct {
    const char* name;
    const char* operation;
    const char* fragment;
    int error;
    int nth;
    int status;
  } cases[] = {
      {"first block refused", "CopyRange", "INBOX.ML", ENOSPC, 1, 61},
      {"second block fails", "CopyRange", "INBOX.ML", EIO, 2, 57},
      {"third block fails", "CopyRange", "INBOX.ML", EIO, 3, 57},
      {"sync of the copy", "Sync", "INBOX.ML", EIO, 1, 57},
      {"removal of the redo file", "Remove", ".ml=", EACCES, 1, 75},
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$", "INBOX.ml="}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", late + middle + early);
    StringSink quiet;
    FaultFileSystem fs;
    fs.FailOn(c.operation, c.fragment, c.error, c.nth);
    {
      Console console(25, Console::Kind::kQuiet, quiet, "");
      EXPECT_EQ(RunOrder(fs, console, nullptr), c.status) << c.name;
    }
    EXPECT_TRUE(Exists("INBOX.ml=")) << c.name;
    EXPECT_FALSE(Exists("INBOX.ml_")) << c.name;
    // The indexes of the old text went with the replacement's start, and none came back.
    EXPECT_FALSE(Exists("INBOX.v$$")) << c.name;
    EXPECT_FALSE(Exists("INBOX.t$$")) << c.name;
    FaultFileSystem clean;
    {
      Console console(25, Console::Kind::kQuiet, quiet, "");
      EXPECT_EQ(RunOrder(clean, console, nullptr), 0) << c.name;
    }
    EXPECT_TRUE(ReadFile("INBOX.ML") == early + middle + late) << c.name;
    EXPECT_FALSE(Exists("INBOX.ml=")) << c.name;
    EXPECT_EQ(ReadFile("INBOX.v$$").size(), 12u) << c.name;
    // The next run found the redo file and read the mail file against it before anything else.
    ASSERT_GE(clean.log.size(), 1u);
    EXPECT_NE(std::find(clean.log.begin(), clean.log.end(), "Open INBOX.ml="), clean.log.end()) << c.name;
  }
}

#if defined(_WIN32)
// A run while other programs hold the mail file or its indexes, as Windows lets them: a holder
// that shares everything (an indexer, a virus scanner) is no obstacle, even to removing and
// making anew the index it holds; one that keeps the run from writing is met as a lock.
TEST_F(OrderMailFilesTest, OtherProgramsHoldingTheFilesAreSharedWithOrMetAsALock) {
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* who;
    const char* file;
    DWORD access, share;
    int status;
    const char* diagnostic;  // the line's start after "mbxorder: INBOX.ML: "
  } cases[] = {
      {"an indexer on the mail file", "INBOX.ML", GENERIC_READ, kAll, 0, ""},
      {"an indexer on the offset index", "INBOX.v$$", GENERIC_READ, kAll, 0, ""},
      {"a viewer letting nobody write", "INBOX.ML", GENERIC_READ, FILE_SHARE_READ, 70,
       "locked by another process; the next run tries again (error 70)"},
      {"a sync client writing", "INBOX.ML", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 70,
       "locked by another process; the next run tries again (error 70)"},
      {"a reader keeping the title index", "INBOX.t$$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 70,
       "cannot remove INBOX.t$$: another process has it open or locked (a sharing or lock violation) (error 70)"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", c_ + a_ + b_);
    {
      FaultFileSystem indexing;
      Console console(25, Console::Kind::kQuiet, sink_, "");
      RunContext context(indexing, console);
      BuildIndexes(context, MailFileNames("INBOX"));
    }
    const std::string old_offsets = ReadFile("INBOX.v$$");
    testing::OtherProgram other(c.file, c.access, c.share);
    ASSERT_TRUE(other.opened()) << c.who;
    StringSink diagnostics;
    RunOptions options;
    options.diagnostics = &diagnostics;
    Console console(25, Console::Kind::kQuiet, sink_, "");
    EXPECT_EQ(RunOrder(fs_, console, nullptr, nullptr, options), c.status) << c.who;
    EXPECT_EQ(diagnostics.text, c.status ? "mbxorder: INBOX.ML: " + std::string(c.diagnostic) + "\n" : "") << c.who;
    EXPECT_EQ(ReadFile("INBOX.ML"), c.status ? c_ + a_ + b_ : a_ + b_ + c_) << c.who;
    EXPECT_FALSE(Exists("INBOX.ml_")) << c.who;
    EXPECT_FALSE(Exists("INBOX.ml=")) << c.who;
    if (c.status == 0) {
      EXPECT_NE(ReadFile("INBOX.v$$"), old_offsets) << c.who << ": the indexes of the sorted text";
      EXPECT_EQ(other.Read().substr(0, 4), c.file == std::string("INBOX.v$$") ? old_offsets.substr(0, 4) : "MAIL")
          << c.who << " still reads what it opened";
    }
    other.Close();
    if (c.status != 0) {  // the holder gone, the next run completes
      Console again(25, Console::Kind::kQuiet, sink_, "");
      EXPECT_EQ(RunOrder(fs_, again, nullptr), 0) << c.who;
      EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_) << c.who;
    }
    EXPECT_EQ(testing::DirectoryNames("."), (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"})) << c.who;
  }
}
#endif

TEST_F(OrderMailFilesTest, ARewriteFileLeftBesideAFileInOrderIsRemoved) {
  WriteFile("INBOX.ML", a_ + b_ + c_);
  WriteFile("INBOX.ml_", c_);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(testing::DirectoryNames("."), (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"}));
  EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_);
}

#if !defined(_WIN32)
// A directory renamed while a run is in it is still the one the run works in: the mail file is
// sorted and indexed where the directory now is, and nothing appears under its old name.
TEST_F(OrderMailFilesTest, ADirectoryRenamedDuringTheRunIsStillTheOneItWorksIn) {
  std::filesystem::create_directory("box");
  WriteFile("box/INBOX.ML", c_ + a_ + b_);
  RunOptions options;
  ASSERT_EQ(AddMailTargets({"box"}, &options.targets), "");
  bool renamed = false;
  fs_.Before("Sync", ".ml_", [&] { renamed = std::rename("box", "moved") == 0; });
  Console console(25, Console::Kind::kStream, sink_, "");
  EXPECT_EQ(RunOrder(fs_, console, nullptr, nullptr, options), 0);
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(Exists("box"));
  EXPECT_EQ(ReadFile("moved/INBOX.ML"), a_ + b_ + c_);
  EXPECT_EQ(testing::DirectoryNames("moved"), (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"}));
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), dir_.path()))
      << "the run changed the working directory";
}
#endif

// The one interface a run reports through: each phase as it begins, and each mail file treated
// with its outcome, at its end; a file already in order passes every phase too.
TEST_F(OrderMailFilesTest, TheStatusIsToldEachPhaseAndEachMailFileInOrder) {
  struct Recorder : RunStatus {
    std::vector<std::string> told;
    void PhaseBegins(Phase phase) override { told.push_back(PhaseName(phase)); }
    void MailFileTreated(const std::string& mail, const MailFileNames&, const MailFileOutcome& outcome) override {
      told.push_back(mail + " " + std::to_string(outcome.entries) + " " + std::to_string(outcome.moved) +
                     (outcome.rewritten ? " rewritten" : " kept"));
    }
  };
  WriteFile("A.ML", c_ + a_ + b_);
  const std::vector<std::string> phases = {"index update", "sort", "rewrite", "replacement", "rebuild"};
  for (const char* outcome : {"A.ML 3 3 rewritten", "A.ML 3 0 kept"}) {  // the second run finds it sorted
    Recorder recorder;
    Console console(25, Console::Kind::kStream, sink_, "");
    ASSERT_EQ(RunOrder(fs_, console, nullptr, &recorder), 0);
    std::vector<std::string> expected = phases;
    expected.push_back(outcome);
    expected.push_back("end");
    EXPECT_EQ(recorder.told, expected);
  }
}

// Also when the writer sets the file's modification time back to what it was: the size alone
// tells the run that the file changed.
TEST_F(OrderMailFilesTest, MailAppendedDuringTheRunIsNeverLost) {
  const std::string late = Entry("99/01/01", "00:00:00", "late");
  for (const bool time_kept : {false, true}) {
    SCOPED_TRACE(time_kept ? "modification time set back" : "modification time moved");
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", c_ + a_ + b_);
    bool appended = false;
    bool time_restored = false;
    fs_.Before("Sync", ".ml_", [&] {
      const auto modified = std::filesystem::last_write_time("INBOX.ML");
      {
        std::ofstream out("INBOX.ML", std::ios::app | std::ios::binary);
        appended = out.is_open() && (out << late) && out.flush();
      }
      if (time_kept) {
        std::error_code error;
        std::filesystem::last_write_time("INBOX.ML", modified, error);
        time_restored = !error && std::filesystem::last_write_time("INBOX.ML") == modified;
      }
    });
#if defined(_WIN32)
    // The run holds the mail file against every writer: the append is refused, and the writer
    // knows it.
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(appended);
    EXPECT_EQ(ReadFile("INBOX.ML"), a_ + b_ + c_);
#else
    EXPECT_EQ(Run(), 70);
    EXPECT_TRUE(appended);
    EXPECT_EQ(time_restored, time_kept);
    EXPECT_EQ(ReadFile("INBOX.ML"), c_ + a_ + b_ + late);
    EXPECT_TRUE(Exists("INBOX.v$$"));
#endif
  }
}

// A stop before the replacement leaves no rewrite file and an index pair that agree with each
// other and with the mail file, in file order.
void ExpectConsistentStop(const std::string& mail, const std::string& context) {
  EXPECT_EQ(ReadFile("INBOX.ML"), mail) << context;
  EXPECT_FALSE(Exists("INBOX.ml_")) << context;
  const std::string offsets = ReadFile("INBOX.v$$");
  const std::string titles = ReadFile("INBOX.t$$");
  EXPECT_EQ(titles.size(), offsets.size() / 4 * 80) << context;
  std::vector<std::int32_t> positions;
  for (std::size_t i = 0; i + 4 <= offsets.size(); i += 4) positions.push_back(DecodePosition(offsets.substr(i, 4)));
  MailReader reader(RealFileSystem(), "INBOX.ML");
  FreshIndex fresh;
  GatherFreshIndex(reader, fresh);
  EXPECT_TRUE(IndexAgreesWithText(fresh, positions, [&titles](std::string_view expected) {
    return titles.substr(0, expected.size()) == expected;
  })) << context;
  EXPECT_EQ(positions.size(), 3u) << context;
}

TEST_F(OrderMailFilesTest, EveryStopAfterTheRewriteFileExistsLeavesNoRewriteAndAgreeingIndexes) {
  const struct {
    const char* name;
    std::function<void(FaultFileSystem&)> arrange;
    int number;
  } cases[] = {
      {"disk full", [](FaultFileSystem& fs) { fs.FailOn("Append", ".ml_", ENOSPC); }, 61},
      {"sync", [](FaultFileSystem& fs) { fs.FailOn("Sync", ".ml_", EIO); }, 57},
      {"close", [](FaultFileSystem& fs) { fs.FailOn("Close", ".ml_", ENOSPC); }, 61},
      {"read-only", [](FaultFileSystem&) { testing::MakeWritable("INBOX.ML", false); }, 75},
      {"changed", [](FaultFileSystem& fs) { fs.Before("Sync", ".ml_", [] { testing::Touch("INBOX.ML"); }); }, 70},
      {"past 2 GiB", [](FaultFileSystem& fs) {
         fs.adjust_status = [](const std::string& path, FileStatus* status) {
           if (path.ends_with(".ml_")) status->size = std::uint64_t{1} << 32;
         };
       }, 6},
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", c_ + a_ + b_);
    FaultFileSystem fs;
    c.arrange(fs);
    Console console(25, Console::Kind::kStream, sink_, "");
    EXPECT_EQ(RunOrder(fs, console, nullptr), c.number) << c.name;
    testing::MakeWritable("INBOX.ML", true);
    ExpectConsistentStop(c_ + a_ + b_, c.name);
  }
}

TEST_F(OrderMailFilesTest, TextAfterTheEndOfTheTextIsKeptAfterTheLastEntry) {
  const std::string joined = Entry("97/01/01", "00:00:00", "second file");
  const struct {
    const char* name;
    std::string text, sorted;
  } cases[] = {
      {"one file ending in 1Ah", c_ + a_ + "\x1A", a_ + c_ + "\x1A"},
      {"two files joined", c_ + a_ + "\x1A" + joined + "\x1A", a_ + c_ + "\x1A" + joined + "\x1A"},
      {"1Ah ending a last line", c_ + a_ + "last\x1A", a_ + "last\r\n" + c_ + "\x1A"},
      {"1Ah inside a line", c_ + a_ + "half a li\x1Ane\r\n", a_ + "half a li\r\n" + c_ + "\x1Ane\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile("INBOX.ML", c.text);
    ASSERT_EQ(Run(), 0) << c.name;
    const std::string once = ReadFile("INBOX.ML");
    ASSERT_EQ(Run(), 0) << c.name;
    EXPECT_EQ(ReadFile("INBOX.ML"), once) << c.name << ": a second run changed it";
    EXPECT_EQ(once, c.sorted) << c.name;
  }
}

// A mail cut off after its header line is an entry like any other, sorted by its date; the rewrite
// writes an empty subject line after its header line, so no header line can follow it directly.
// Its title record keeps the empty subject. The text settles: a second run and --check find
// nothing to change.
TEST_F(OrderMailFilesTest, AMailCutOffAfterItsHeaderLineGetsAnEmptySubjectLine) {
  const std::string early = testing::Header("90/01/01", "00:00:00", "cut off");
  const std::string late = testing::Header("99/01/01", "00:00:00", "cut off");
  const struct {
    const char* name;
    std::string text, sorted;
    std::size_t entries, place;  // and where the cut-off one goes
  } cases[] = {
      {"early", c_ + a_ + b_ + early + "\r\n", early + "\r\n\r\n" + a_ + b_ + c_, 4, 0},
      {"late, in order already", a_ + b_ + c_ + late + "\r\n", a_ + b_ + c_ + late + "\r\n\r\n", 4, 3},
      {"no line end", c_ + early, early + "\r\n\r\n" + c_, 2, 0},
      {"before a 1Ah", c_ + early + "\r\n\x1A" "after", early + "\r\n\r\n" + c_ + "\x1A" "after", 2, 0},
      {"alone", late + "\r", late + "\r\n\r\n", 1, 0},
  };
  const std::string title = std::string("\x91\x97\x81\xA2 cut off") + std::string(21 + 47, ' ');
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) std::remove(name);
    WriteFile("INBOX.ML", c.text);
    ASSERT_EQ(Run(), 0) << c.name;
    const auto once = testing::DirectoryFiles(".");
    EXPECT_EQ(once.at("INBOX.ML"), c.sorted) << c.name;
    const std::string titles = once.at("INBOX.t$$");
    ASSERT_EQ(titles.size(), 80 * c.entries) << c.name;
    EXPECT_EQ(titles.substr(80 * c.place, 80), title) << c.name;
    StringSink report;
    Console console(25, Console::Kind::kQuiet, sink_, "");
    RunOptions check;
    check.check = true;
    check.report = &report;
    EXPECT_EQ(RunOrder(fs_, console, nullptr, nullptr, check), 0) << c.name << ": " << report.text;
    ASSERT_EQ(Run(), 0) << c.name;
    EXPECT_TRUE(testing::DirectoryFiles(".") == once) << c.name;
  }
}

// Mail appended after a cut-off mail that a run has given its empty subject line is an entry of its
// own: the cut-off mail keeps its record and every later run leaves the files as they are.
TEST_F(OrderMailFilesTest, MailAppendedAfterACutOffMailIsAnEntryOfItsOwn) {
  const std::string cut = testing::Header("98/03/18", "00:00:00", "cut off") + "\r\n";
  WriteFile("INBOX.ML", c_ + a_ + b_ + cut);
  ASSERT_EQ(Run(), 0);
  const std::string late = Entry("98/03/19", "00:00:00", "late");
  std::ofstream("INBOX.ML", std::ios::app | std::ios::binary) << late;
  ASSERT_EQ(Run(), 0);
  const auto twice = testing::DirectoryFiles(".");
  EXPECT_EQ(twice.at("INBOX.ML"), a_ + b_ + c_ + cut + "\r\n" + late);
  EXPECT_EQ(twice.at("INBOX.v$$").size(), 4u * 5u);
  EXPECT_EQ(twice.at("INBOX.t$$").size(), 80u * 5u);
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(testing::DirectoryFiles(".") == twice);
}

// A run that stops before its rewrite (here at a read-only mail file, after indexing it) leaves a
// cut-off mail without its empty subject line. Mail appended then reads as the format says: its
// header line is the cut-off mail's subject line, its other lines that entry's. The index no longer
// agrees (the title record had an empty subject) and is built afresh; no line is lost.
TEST_F(OrderMailFilesTest, MailAppendedAfterACutOffMailThatNoRunCompletedJoinsIt) {
  const std::string cut = testing::Header("98/03/18", "00:00:00", "cut off") + "\r\n";
  WriteFile("INBOX.ML", c_ + cut);
  chmod("INBOX.ML", 0444);
  ASSERT_EQ(Run(), 75);
  EXPECT_EQ(ReadFile("INBOX.v$$").size(), 8u);
  chmod("INBOX.ML", 0644);
  std::ofstream("INBOX.ML", std::ios::app | std::ios::binary) << a_;
  sink_.text.clear();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(sink_.text.starts_with(" 1 / ")) << sink_.text;  // the update showed every entry again
  EXPECT_EQ(ReadFile("INBOX.ML"), c_ + cut + a_);  // two entries, in order
  EXPECT_EQ(ReadFile("INBOX.v$$").size(), 8u);
  const std::string subject = a_.substr(14, a_.find("\r\n") - 14);  // from column 15 of its header line
  EXPECT_EQ(ReadFile("INBOX.t$$").substr(80 + 33), subject + std::string(47 - subject.size(), ' '));
}

// The line after a header line is its subject line, even when it is a header line too: one whose
// field from column 53 would not fit a title record is only a subject, in the first run and in
// every later one.
TEST_F(OrderMailFilesTest, AHeaderLineTakenAsASubjectLineStaysOneInLaterRuns) {
  const std::string chained = testing::Header("98/03/20", "00:00:00") + "\r\n" +
                              testing::Header("98/03/21", "00:00:00", std::string(40, 't')) + "\r\nbody\r\n";
  WriteFile("INBOX.ML", chained + c_ + a_);
  ASSERT_EQ(Run(), 0);
  const auto once = testing::DirectoryFiles(".");
  EXPECT_EQ(once.at("INBOX.ML"), a_ + c_ + chained);
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(testing::DirectoryFiles(".") == once);
}

// Entries with equal keys end where the exchange sort puts them: never exchanged with each other,
// but reversed by their exchanges with smaller keys. Each entry is named by a letter for its key
// (A earliest) and a digit that tells equal keys apart; B's time is written two ways.
TEST_F(OrderMailFilesTest, EntriesWithEqualKeysEndInTheExchangeSortsOrder) {
  const auto entry = [](const std::string& name) {
    const char letter = name[0];
    const std::string time = letter == 'B' && name.back() % 2 == 0 ? "9:05" : "09:05:00";
    return Entry(std::string("98/03/1") + static_cast<char>('5' + (letter - 'A')), letter == 'B' ? time : "08:00:00",
                 name, {"body of " + name});
  };
  const auto text = [&](const std::string& names) {
    std::string joined;
    std::istringstream in(names);
    for (std::string name; in >> name;) joined += entry(name);
    return joined;
  };
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"B1 B2 A", "A B2 B1"},
      {"B1 B2 B3 A", "A B2 B3 B1"},
      {"C1 B1 C2 A B2", "A B1 B2 C2 C1"},
      {"B1 A1 B2 A2 B3", "A2 A1 B2 B1 B3"},
      {"A1 C A2 B A3", "A1 A3 A2 B C"},
      {"C1 C2 B1 A B2 C3", "A B2 B1 C2 C1 C3"},
      {"B1 B2 B3 A1 A2", "A2 A1 B3 B2 B1"},
      {"A1 A2 B1 B2", "A1 A2 B1 B2"},  // in order already
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", text(c.before));
    ASSERT_EQ(Run(), 0) << c.before;
    EXPECT_EQ(ReadFile("INBOX.ML"), text(c.after)) << c.before;
  }
}

TEST_F(OrderMailFilesTest, AFailingKeyStopsBeforeAnyRecordMoves) {
  const std::string bad = Entry("E5/01/01", "08:00:00", "bad");
  WriteFile("INBOX.ML", c_ + a_ + bad + b_);
  EXPECT_EQ(Run(), 6);
  EXPECT_EQ(ReadFile("INBOX.ML"), c_ + a_ + bad + b_);
  EXPECT_FALSE(Exists("INBOX.ml_"));
  const std::string offsets = ReadFile("INBOX.v$$");
  EXPECT_EQ(offsets, EncodePosition(1) + EncodePosition(static_cast<std::int32_t>(c_.size() + 1)) +
                         EncodePosition(static_cast<std::int32_t>(c_.size() + a_.size() + 1)) +
                         EncodePosition(static_cast<std::int32_t>(c_.size() + a_.size() + bad.size() + 1)));
  // Record 3 fails: the comparisons (1,4) and (1,3) were shown, then the report.
  const auto sort = sink_.text.find("INBOX.ML 4 \r\n");
  ASSERT_NE(sort, std::string::npos);
  EXPECT_TRUE(sink_.text.substr(sort).starts_with("INBOX.ML 4 \r\n 1 / 4       1 / 3      \r\n"));
  EXPECT_NE(sink_.text.find("module=S_DATE   at address "), std::string::npos);
}

// The keys are computed in the order the exchange sort's first pass needs them: record 1, the last
// record, then back towards record 2. Of two failing keys, the one met first that way is reported,
// which is the later one in the file.
TEST_F(OrderMailFilesTest, OfTwoFailingKeysTheOneTheSortNeedsFirstIsReported) {
  const std::string bad_date = Entry("E5/01/01", "08:00:00", "bad date");
  const std::string bad_time = Entry("98/01/01", "12:.%:00", "bad time");
  const struct {
    const char* name;
    std::vector<std::string> entries;
    std::size_t reported;  // the entry named, from 1
    std::string field;
    int number;
    std::string module_and_address;
  } cases[] = {
      {"a bad date, then a bad time last", {c_, bad_date, a_, bad_time}, 4, "time \"12:.%:00\": not a number", 13,
       "module=S_TIME   at address 5D9B:00B3"},
      {"a bad time, then a bad date", {c_, bad_time, bad_date, a_}, 3, "date \"E5/01/01\": out of range", 6,
       "module=S_DATE   at address 6835:0017"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$"}) testing::RemoveFile(name);
    std::string text;
    std::size_t position = 0;
    for (std::size_t e = 0; e < c.entries.size(); ++e) {
      if (e + 1 == c.reported) position = text.size() + 1;
      text += c.entries[e];
    }
    WriteFile("INBOX.ML", text);
    sink_.text.clear();
    StringSink diagnostics;
    RunOptions options;
    options.diagnostics = &diagnostics;
    Console console(25, Console::Kind::kStream, sink_, "");
    EXPECT_EQ(RunOrder(fs_, console, nullptr, nullptr, options), c.number);
    // Its line as an editor counts the CR LF lines before it.
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position - 1), '\n') + 1;
    EXPECT_EQ(diagnostics.text, "mbxorder: INBOX.ML: entry " + std::to_string(c.reported) + " (line " +
                                    std::to_string(line) + ", position " + std::to_string(position) + "): " + c.field +
                                    " (error " + std::to_string(c.number) + ")\n");
    EXPECT_NE(sink_.text.find(c.module_and_address + "\r\n"), std::string::npos) << sink_.text;
    EXPECT_EQ(ReadFile("INBOX.ML"), text);
  }
}

TEST_F(OrderMailFilesTest, ALastLineEndingInLfDoesNotSwallowTheLineAfterIt) {
  // The text ends in "body\n": that LF belongs to the line, and no terminator would end such a
  // line once another line follows it.
  const std::string early = testing::Header("90/01/01", "00:00:00") + "\r\nSubject:      early\r\nbody\n";
  WriteFile("INBOX.ML", c_ + early);
  ASSERT_EQ(Run(), 0);
  const std::string sorted = testing::Header("90/01/01", "00:00:00") + "\r\nSubject:      early\r\nbody\r\n" + c_;
  EXPECT_EQ(ReadFile("INBOX.ML"), sorted);
  EXPECT_EQ(ReadFile("INBOX.v$$").size(), 8u);  // both headers are still headers
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("INBOX.ML"), sorted);
}

TEST_F(OrderMailFilesTest, NoTextIsLost) {
  const std::string before = "a preamble\r\nof two lines\r\n";
  const std::string twin = testing::Header("98/03/20", "00:00:00") + "\r\n";  // taken as a subject line
  WriteFile("INBOX.ML", before + c_ + a_.substr(0, a_.find("\r\n") + 2) + twin + a_.substr(a_.find("\r\n") + 2) + b_);
  WriteFile("PLAIN.ML", "no header\r\nat all\r\n");
  WriteFile("EMPTY.ML", "");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("INBOX.ML"), before + a_.substr(0, a_.find("\r\n") + 2) + twin + a_.substr(a_.find("\r\n") + 2) + b_ + c_);
  EXPECT_EQ(ReadFile("PLAIN.ML"), "no header\r\nat all\r\n");
  EXPECT_EQ(ReadFile("EMPTY.ML"), "");
  EXPECT_EQ(ReadFile("PLAIN.v$$"), "");
}

// What a run leaves when the mail file is indexed as `indexed` and then changed to `text`; see
// RunBothWays. `quiet`: without the progress (a stream of it for tens of thousands of entries
// would run to gigabytes).
struct Outcome {
  int status;
  std::map<std::string, std::string> files;
};
Outcome RunIndexedThenChanged(const std::string& indexed, const std::string& text, const std::string& back,
                              bool quiet = false) {
  Outcome outcome;
  TempDir dir;
  testing::EnterTestDirectory(dir.path());
  WriteFile("INBOX.ML", indexed);
  {
    StringSink ignored;
    Console console(25, Console::Kind::kStream, ignored, "");
    RunContext context(RealFileSystem(), console);
    BuildIndexes(context, MailFileNames("INBOX"));
  }
  WriteFile("INBOX.ML", text);
  StringSink screen;
  outcome.status = testing::RunBothWays(".", "after the run", [&] {
    Console console(25, quiet ? Console::Kind::kQuiet : Console::Kind::kStream, screen, "");
    return RunOrder(RealFileSystem(), console, nullptr);
  });
  outcome.files = testing::DirectoryFiles(".");
  testing::EnterTestDirectory(back);
  return outcome;
}

// A header line put into an indexed entry (the mail file edited since it was indexed) is found by
// the update, which reads the whole text as a fresh build does: the index no longer agrees with
// it and is built again from the start. A tail field too long for a title record stops the run
// there with 5, before anything is rewritten, with the records before that header written, as a
// fresh build writes them. Once with the entries out of order, once in order.
TEST_F(OrderMailFilesTest, AHeaderLinePutIntoAnIndexedEntryStopsTheUpdate) {
  const std::string hidden = testing::Header("98/03/20", "00:00:00", std::string(40, 't'));
  const std::string placeholder(hidden.size(), 'x');
  const std::string late = Entry("98/03/17", "08:00:00", "late", {"first", placeholder, "last"});
  const std::string early = Entry("98/03/15", "08:00:00", "early");
  const auto with_hidden = [&](std::string text) { return text.replace(text.find(placeholder), hidden.size(), hidden); };
  for (const bool in_order : {false, true}) {
    const std::string text = in_order ? early + late : late + early;
    const Outcome outcome = RunIndexedThenChanged(text, with_hidden(text), dir_.path());
    EXPECT_EQ(outcome.status, 5) << in_order;
    auto files = outcome.files;
    EXPECT_EQ(files["INBOX.ML"], with_hidden(text)) << in_order;
    const std::size_t before = in_order ? 2 : 1;  // the entries before the header that stops it
    EXPECT_EQ(files["INBOX.v$$"].size(), 4 * before) << in_order;
    EXPECT_EQ(files["INBOX.t$$"].size(), 80 * before) << in_order;
    EXPECT_EQ(files.count("INBOX.ml_") + files.count("INBOX.ml="), 0u) << in_order;
  }
}

// The same with one header line more than a count can hold: 32,767 indexed entries and a header
// line put into the first; the update stops with 63 after the last record that fits.
TEST_F(OrderMailFilesTest, AHeaderLinePutIntoAnIndexPastTheLargestCountStopsTheUpdate) {
  const std::string hidden = testing::Header("98/03/20", "00:00:00");
  const std::string placeholder(hidden.size(), 'x');
  std::string text;
  for (int i = 0; i < 32767; ++i) {
    text += Entry(i == 0 ? "98/03/17" : "98/03/15", "08:00:00", "s", {i == 0 ? placeholder : "b", "b"});
  }
  std::string changed = text;
  changed.replace(changed.find(placeholder), hidden.size(), hidden);
  const Outcome outcome = RunIndexedThenChanged(text, changed, dir_.path(), true);
  EXPECT_EQ(outcome.status, 63);
  auto files = outcome.files;
  EXPECT_TRUE(files["INBOX.ML"] == changed);
  EXPECT_EQ(files["INBOX.v$$"].size(), 4u * 32767u);
  EXPECT_EQ(files["INBOX.t$$"].size(), 80u * 32767u);
  EXPECT_EQ(DecodePosition(files["INBOX.v$$"].substr(4, 4)), static_cast<std::int32_t>(changed.find(hidden) + 1));
  EXPECT_EQ(files.count("INBOX.ml="), 0u);
}

}  // namespace
}  // namespace mbx
