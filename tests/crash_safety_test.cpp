// The mail survives a process killed at any moment of its treatment, a full disk, and every
// replacement is durable: checked with real kills and real faults (strace's syscall injection and
// a file-size limit) on a mailbox of a few thousand entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <utility>

#include "ordering/replace_mail_file.h"
#include "redo_file_support.h"
#include "reference_index.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::ReadFile;
using testing::RedoTextSize;
using testing::TempDir;
using testing::WriteFile;

bool HaveStrace() { return std::system("strace -V > /dev/null 2>&1") == 0; }

// A mailbox in random date order; every line ends in CR LF, so a sorted copy holds the same bytes.
std::vector<std::string> Entries(int n) {
  std::mt19937 rng(42);
  std::vector<std::string> entries;
  for (int i = 0; i < n; ++i) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", static_cast<unsigned>(90 + rng() % 10),
                  static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
    std::snprintf(time, sizeof time, "%02u:%02u:00", static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60));
    // Bodies long enough for a text of more than one copy block, so that a kill can fall between
    // two writes into the mail file.
    entries.push_back(Entry(date, time, "subject " + std::to_string(i),
                            {"body of " + std::to_string(i), std::string(400, 'x'), "more text"}));
  }
  return entries;
}

std::vector<std::string> SplitEntries(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = text.find("\r\nMAIL          (", start);
    next = next == std::string::npos ? text.size() : next + 2;
    entries.push_back(text.substr(start, next - start));
    start = next;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kEntries = 3000;

// One system call of a traced run: its name, the file it names or whose descriptor it uses, its
// arguments as strace shows them, and its number among the calls of that name (from 1), which is
// what strace's "when=" counts.
struct Call {
  std::string name, file, arguments;
  int nth = 0;
};

// The calls a traced run logs: the opens, which name the descriptors, and every call that can
// change a file's bytes or name or make them durable (modes and owners are left out: no check here
// looks at them).
constexpr const char* kTracedCalls =
    "openat,write,pwrite64,copy_file_range,ftruncate,fallocate,fsync,fdatasync,rename,renameat,renameat2,unlink,"
    "unlinkat";

// The `n`-th (from 0) of a call's arguments as strace shows them, when none before it holds ", ".
std::string Argument(const std::string& arguments, int n) {
  std::size_t at = 0;
  for (; n > 0 && at != std::string::npos; --n) {
    at = arguments.find(", ", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? std::string() : arguments.substr(at, arguments.find(", ", at) - at);
}

// The calls of a run in the directory that `prepare` makes in a new one and names; the run must
// end with status 0.
std::vector<Call> TracedCalls(const std::function<std::string(const TempDir&)>& prepare) {
  TempDir dir;
  const std::string run_dir = prepare(dir);
  const std::string log = dir.path() + ".trace";
  const int status = Shell("cd '" + run_dir + "' && strace -f -o '" + log + "' -e trace=" + kTracedCalls +
                           " " MBXORDER_BINARY " > /dev/null 2>&1 < /dev/null");
  EXPECT_EQ(status, 0) << "the traced run in " << run_dir;
  std::ifstream in(log);
  std::map<std::string, int> counts;
  std::map<std::string, std::string> open_files;  // descriptor -> name
  std::vector<Call> calls;
  // "PID name(arguments)   = result ...", read without regular expressions (thousands of lines).
  for (std::string line; std::getline(in, line);) {
    const std::size_t name_at = line.find_first_not_of(' ', line.find(' '));  // the PID is padded
    const std::size_t open = line.find('(', name_at);
    const std::size_t equals = line.rfind(" = ");
    if (name_at == std::string::npos || open == std::string::npos || equals == std::string::npos) continue;
    const std::size_t close = line.find_last_not_of(' ', equals);
    if (close <= open || line[close] != ')') continue;
    Call call;
    call.name = line.substr(name_at, open - name_at);
    call.arguments = line.substr(open + 1, close - open - 1);
    call.nth = ++counts[call.name];
    const std::string result = line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
    if (call.name == "openat" || call.name.starts_with("unlink") || call.name.starts_with("rename")) {
      const std::size_t quote = call.arguments.find('"');  // the (first) path
      if (quote != std::string::npos) call.file = call.arguments.substr(quote + 1, call.arguments.find('"', quote + 1) - quote - 1);
      if (call.name == "openat") open_files[result] = call.file;
    } else {
      // The descriptor written to or synced: copy_file_range's third argument (after the source's
      // and its offset), any other call's first.
      const auto fd = open_files.find(Argument(call.arguments, call.name == "copy_file_range" ? 2 : 0));
      if (fd != open_files.end()) call.file = fd->second;
    }
    calls.push_back(call);
  }
  std::remove(log.c_str());
  return calls;
}

// The calls of a trace that `match` picks.
std::vector<Call> CallsWhere(const std::vector<Call>& calls, const std::function<bool(const Call&)>& match) {
  std::vector<Call> picked;
  for (const Call& call : calls) {
    if (match(call)) picked.push_back(call);
  }
  return picked;
}

// Whether `call` changes the bytes of the mail file BOX.ML or of its rewrite, redo or index files,
// their names, or what of them is durable (an open that makes or empties one, a write, a resize, a
// sync of one or of the directory, a rename, a removal). Between two such calls these files stay
// as they are, so a kill anywhere leaves what a kill at one of them leaves. (The power-loss file
// system counts the same operations, and changes of mode and owner.)
bool ChangesTheMail(const Call& call) {
  if (call.file == ".") return call.name == "fsync" || call.name == "fdatasync";
  if (!call.file.starts_with("BOX.")) return false;
  return call.name != "openat" || call.arguments.find("O_CREAT") != std::string::npos ||
         call.arguments.find("O_TRUNC") != std::string::npos;
}

// A block of the copy into the mail file `file`, copied inside the system or written.
bool CopiesInto(const Call& call, const std::string& file) {
  return (call.name == "copy_file_range" || call.name == "pwrite64") && call.file == file;
}

// A block of the copy into the mail file BOX.ML (a text of more than one block takes several).
bool CopyWrite(const Call& call) { return CopiesInto(call, "BOX.ML"); }

// The strace injection that kills the process at `call`, before the call has any effect.
std::string KillAt(const Call& call) { return call.name + ":signal=KILL:when=" + std::to_string(call.nth); }

// Picks calls from a run's trace.
using Pick = std::function<std::vector<Call>(const std::vector<Call>&)>;

Pick Where(std::function<bool(const Call&)> match) {
  return [match = std::move(match)](const std::vector<Call>& calls) { return CallsWhere(calls, match); };
}

// The changes from the first one of the mail file itself to the one after its last: the moments
// at which the mail file is not as it was.
std::vector<Call> AroundTheMailChanges(const std::vector<Call>& calls) {
  const auto changes = CallsWhere(calls, ChangesTheMail);
  const auto of_mail = [](const Call& call) { return call.file == "BOX.ML"; };
  const auto first = std::find_if(changes.begin(), changes.end(), of_mail);
  const auto after_last = std::find_if(changes.rbegin(), changes.rend(), of_mail).base();
  if (first == changes.end()) return {};
  return {first, after_last == changes.end() ? after_last : after_last + 1};
}

// Picks a moment from a run's trace: the injection to make, empty when the trace has no such call.
using MomentOf = std::function<std::string(const std::vector<Call>&)>;

// A kill at the `index`-th (from 0) call that `pick` picks.
MomentOf KillAtCall(Pick pick, std::size_t index) {
  return [pick = std::move(pick), index](const std::vector<Call>& calls) {
    const auto picked = pick(calls);
    return index < picked.size() ? KillAt(picked[index]) : std::string();
  };
}

// The positions of at most `most` (2 or more) of `count` items, evenly spread, with the first and
// the last.
std::vector<std::size_t> Spread(std::size_t count, std::size_t most) {
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < std::min(count, most); ++k) {
    at.push_back(count <= most ? k : k * (count - 1) / (most - 1));
  }
  return at;
}

// The most kills in one run's loop: each costs a killed run under strace and a clean run.
constexpr std::size_t kMostKills = 30;

// Where a run starts: the mail file holding `text`, and when `earlier` is given, what a run killed
// at the moment it picks (in the trace of a run over `text`) left.
struct Start {
  std::string text;
  MomentOf earlier = nullptr;
};

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(MBX_SANITIZED_BUILD)
    // The sanitizer runtime makes writes of its own, which the injected faults hit, and its leak
    // checker refuses to run under ptrace; the plain build runs these tests.
    GTEST_SKIP() << "strace's fault injection and tracing do not work with the sanitizer runtime";
#endif
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    entries_ = Entries(kEntries);
    for (const std::string& e : entries_) original_ += e;
    sorted_entries_ = entries_;
    std::sort(sorted_entries_.begin(), sorted_entries_.end());
  }
  std::string Command(const TempDir& dir, const std::string& strace_options) {
    return "cd '" + dir.path() + "' && strace -f -o /dev/null " + strace_options + " " MBXORDER_BINARY
           " > /dev/null 2>&1 < /dev/null";
  }

  // What a run over `text` leaves when nothing stops it: its files, made once for each text.
  const std::map<std::string, std::string>& Uninterrupted(const std::string& text) {
    auto& files = uninterrupted_[text];
    if (files.empty()) {
      TempDir dir;
      WriteFile(dir / "BOX.ML", text);
      EXPECT_EQ(testing::RunProgram(dir.path()).status, 0);
      files = testing::DirectoryFiles(dir.path());
    }
    return files;
  }

  // After a kill in a run over `text` (or in the run after such a kill), the mail file holds the
  // text as it was or as an uninterrupted run leaves it, or the redo file holds the rest of the
  // sorted text (the copy into the mail file was cut short); the next run leaves every file as an
  // uninterrupted run does. Returns what that run showed.
  testing::RunResult ExpectMailWhole(const TempDir& dir, const std::string& text, const std::string& moment) {
    const auto& uninterrupted = Uninterrupted(text);
    const std::string& sorted = uninterrupted.at("BOX.ML");
    const std::string mail = ReadFile(dir / "BOX.ML");
    if (Exists(dir / "BOX.ml=")) {
      const std::string redo = ReadFile(dir / "BOX.ml=");
      std::int64_t text_size = 0, text_offset = 0;
      EXPECT_TRUE(RedoTextSize(redo, &text_size, &text_offset)) << moment;
      // The mail file's bytes before the redo file's part are the sorted text's.
      EXPECT_TRUE(mail.substr(0, static_cast<std::size_t>(text_offset)) +
                      redo.substr(0, static_cast<std::size_t>(text_size)) ==
                  sorted)
          << moment;
      // An index left beside a half-copied mail file would show entries that are not where it says.
      if (mail != text && mail != sorted) {
        EXPECT_FALSE(Exists(dir / "BOX.v$$") || Exists(dir / "BOX.t$$")) << moment << ": an index of a whole text";
      }
    } else {
      EXPECT_TRUE(mail == text || mail == sorted) << moment;
    }
    const auto clean = testing::RunProgram(dir.path());
    EXPECT_EQ(clean.status, 0) << moment;
    EXPECT_TRUE(testing::DirectoryFiles(dir.path()) == uninterrupted) << moment;
    return clean;
  }

  // A run from `start` killed (or failed) at the moment `find` picks from its trace, and the run
  // `after` it, held to the indexes a fresh build writes (RunBothWays). Returns the killed run's
  // status.
  int KillThenRecover(const Start& start, const std::string& moment, const MomentOf& find,
                      const std::function<testing::RunResult(const TempDir&)>& after) {
    const std::string inject = find(Trace(start));
    EXPECT_FALSE(inject.empty()) << moment << ": no such call in the run";
    if (inject.empty()) return -1;
    TempDir dir;
    Prepare(dir, start);
    const int killed = Shell(Command(dir, "-e inject=" + inject));
    testing::RunBothWays(dir.path(), moment, [&] { return after(dir).status; });
    return killed;
  }

  // Kills a run from `start` at each call that `matters` picks in its trace (at most kMostKills of
  // them, evenly spread); after each kill the mail is whole and the next run finishes the work.
  void ExpectMailWholeAfterEachKill(const Start& start, const std::string& what, const Pick& matters) {
    const auto picked = matters(Trace(start));
    EXPECT_GE(picked.size(), 2u) << what;
    for (const std::size_t i : Spread(picked.size(), kMostKills)) {
      const std::string moment = what + ", call " + std::to_string(i + 1) + " of " + std::to_string(picked.size()) +
                                 ": " + picked[i].name + " " + picked[i].file;
      const int status = KillThenRecover(start, moment, KillAtCall(matters, i), [&](const TempDir& killed) {
        return ExpectMailWhole(killed, start.text, moment);
      });
      EXPECT_EQ(status, 128 + SIGKILL) << moment;
    }
  }

  // The injection of the earlier kill of a run from `start`; empty when there is none.
  std::string EarlierKill(const Start& start) { return start.earlier ? start.earlier(Trace({start.text})) : std::string(); }
  // Makes `dir` as a run from `start` finds it.
  void Prepare(const TempDir& dir, const Start& start) {
    WriteFile(dir / "BOX.ML", start.text);
    if (start.earlier) {
      const std::string earlier = EarlierKill(start);
      EXPECT_FALSE(earlier.empty()) << "no call for the earlier kill";
      EXPECT_EQ(Shell(Command(dir, "-e inject=" + earlier)), 128 + SIGKILL);
    }
  }
  // The calls of a run from `start`, traced once for each.
  const std::vector<Call>& Trace(const Start& start) {
    auto& trace = traces_[{start.text, EarlierKill(start)}];
    if (trace.empty()) {
      trace = TracedCalls([&](const TempDir& dir) {
        Prepare(dir, start);
        return dir.path();
      });
    }
    return trace;
  }
  // The injection `find` picks from the trace of a run over `text`.
  std::string Found(const std::string& text, const MomentOf& find) {
    const std::string inject = find(Trace({text}));
    EXPECT_FALSE(inject.empty()) << "no such call in the run";
    return inject;
  }

  std::vector<std::string> entries_, sorted_entries_;
  std::string original_;
  std::map<std::pair<std::string, std::string>, std::vector<Call>> traces_;  // by text and earlier kill
  std::map<std::string, std::map<std::string, std::string>> uninterrupted_;
};

// A kill at each call of a run that changes the mail file or its companions, and at each such call
// of the run that follows a kill in the middle of the copy into the mail file.
TEST_F(CrashSafetyTest, AKillAtAnyMomentLeavesTheMailWhole) {
  ExpectMailWholeAfterEachKill({original_}, "a run", Where(ChangesTheMail));
  ExpectMailWholeAfterEachKill({original_, KillAtCall(Where(CopyWrite), 1)}, "the run after a kill in the copy",
                               Where(ChangesTheMail));
}

// A text that grows when rewritten (lone CR line ends become CR LF: space is reserved first) and
// one that shrinks (NUL bytes go: the mail file is cut to its new length): killed at each change
// from the first of the mail file itself to the one after its last, the next run ends with what an
// uninterrupted run gives. (The rewrite and index files are made as for a text of the same length,
// killed at each change above; the in-process power-loss table stops runs over such texts at every
// operation.)
TEST_F(CrashSafetyTest, AKillWhileATextGrowsOrShrinksIsFinishedByTheNextRun) {
  for (const char* change : {"grows", "shrinks"}) {
    std::string text;
    for (const std::string& entry : entries_) {
      std::string e = entry;
      if (std::string(change) == "grows") {
        e.replace(e.find("\r\n"), 2, "\r");
      } else {
        e.insert(e.find("body"), std::string(3, '\0'));
      }
      text += e;
    }
    ASSERT_NE(Uninterrupted(text).at("BOX.ML").size(), text.size()) << change;
    const std::string resize = std::string(change) == "grows" ? "fallocate" : "ftruncate";
    const auto moments = AroundTheMailChanges(Trace({text}));
    ASSERT_TRUE(std::any_of(moments.begin(), moments.end(), [&](const Call& call) { return call.name == resize; }))
        << change;
    ExpectMailWholeAfterEachKill({text}, std::string("a text that ") + change, AroundTheMailChanges);
  }
  // No space for the longer text: 61 before anything changes, and the rewrite file is gone.
  std::string text;
  for (const std::string& entry : entries_) text += entry.substr(0, entry.find("\r\n")) + "\r" + entry.substr(entry.find("\r\n") + 2);
  TempDir dir;
  WriteFile(dir / "BOX.ML", text);
  const MomentOf no_space = [](const std::vector<Call>& calls) {
    const auto reserved = CallsWhere(calls, [](const Call& call) { return call.name == "fallocate"; });
    return reserved.empty() ? std::string() : "fallocate:error=ENOSPC:when=" + std::to_string(reserved[0].nth);
  };
  EXPECT_EQ(KillThenRecover({text}, "no space", no_space, [](const TempDir& full) {
              return testing::RunProgram(full.path());
            }),
            61);
  EXPECT_EQ(Shell(Command(dir, "-e inject=" + Found(text, no_space))), 61);
  EXPECT_TRUE(ReadFile(dir / "BOX.ML") == text);
  EXPECT_FALSE(Exists(dir / "BOX.ml_"));
  EXPECT_FALSE(Exists(dir / "BOX.ml="));
  EXPECT_TRUE(Exists(dir / "BOX.v$$"));
}

// An interrupted copy is settled only for a mail file whose content is a state the redo file
// describes: mail appended after a cut-off copy, or another file in its place that holds neither
// text, is refused. (Another file that holds the old or the new text, a backup of both files
// restored, is settled as the same file would be: the recovery tests hold that.)
TEST_F(CrashSafetyTest, AnInterruptedCopyIsFinishedOnlyForATextItDescribes) {
  const std::string late = Entry("99/12/31", "00:00:00", "written after the crash");
  const struct {
    const char* name;
    std::function<void(const TempDir&)> change;
  } cases[] = {
      {"appended", [&](const TempDir& dir) {
         std::ofstream out(dir / "BOX.ML", std::ios::app | std::ios::binary);
         out << late << std::string(original_.size(), 'x');
       }},
      {"replaced by another file", [&](const TempDir& dir) {
         WriteFile(dir / "other", late + original_);
         std::rename((dir / "other").c_str(), (dir / "BOX.ML").c_str());
       }},
  };
  for (const auto& c : cases) {
    const int killed = KillThenRecover({original_}, "the copy's second block", KillAtCall(Where(CopyWrite), 1),
                                       [&](const TempDir& dir) {
                                         EXPECT_TRUE(Exists(dir / "BOX.ml=")) << c.name;
                                         const std::string redo = ReadFile(dir / "BOX.ml=");
                                         c.change(dir);
                                         const std::string mail = ReadFile(dir / "BOX.ML");
                                         const auto refused = testing::RunProgram(dir.path());
                                         EXPECT_EQ(refused.status, 70) << c.name;
                                         EXPECT_EQ(ReadFile(dir / "BOX.ml="), redo) << c.name;
                                         EXPECT_EQ(ReadFile(dir / "BOX.ML"), mail) << c.name;
                                         return refused;
                                       });
    EXPECT_EQ(killed, 128 + SIGKILL) << c.name;
  }
}

// The redo file of a mail file reached through a link lies beside the link's target, so that a run
// through the target's own name finds an interrupted copy and finishes it instead of sorting the
// half-copied text.
TEST_F(CrashSafetyTest, AnInterruptedCopyThroughALinkIsFoundThroughTheTarget) {
  TempDir links, targets;
  const auto link_to = [&](const TempDir& to, const std::string& from) {
    WriteFile(to / "real.ml", original_);
    return symlink((to / "real.ml").c_str(), (from + "/x.ml").c_str()) == 0;
  };
  ASSERT_TRUE(link_to(targets, links.path()));
  // The copy's second block into the target, in a run of the same setting.
  const auto trace = TracedCalls([&](const TempDir& dir) {
    std::filesystem::create_directory(dir / "links");
    link_to(dir, dir / "links");
    return dir / "links";
  });
  const auto copy_writes = CallsWhere(trace, [](const Call& call) { return CopiesInto(call, "x.ml"); });
  ASSERT_GE(copy_writes.size(), 2u);
  EXPECT_EQ(Shell(Command(links, "-e inject=" + KillAt(copy_writes[1]))), 128 + SIGKILL);
  EXPECT_TRUE(Exists(targets / "real.ml=")) << "the redo file is beside the target";
  EXPECT_FALSE(Exists(links / "x.ml="));
  ASSERT_NE(ReadFile(targets / "real.ml"), original_) << "the kill came after the copy began";
  const auto run = testing::RunProgram(targets.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SplitEntries(ReadFile(targets / "real.ml")) == sorted_entries_);
  EXPECT_FALSE(Exists(targets / "real.ml="));
  EXPECT_FALSE(Exists(targets / "real.ml_"));
  EXPECT_EQ(testing::RunProgram(links.path()).status, 0);
  EXPECT_TRUE(S_ISLNK(testing::StatOf(links / "x.ml", false).st_mode));
  EXPECT_TRUE(Exists(links / "x.v$$")) << "the indexes stay beside the name listed";
}

TEST_F(CrashSafetyTest, TheRewriteIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  const std::vector<Call>& calls = Trace({original_});
  // The position of the first call from `from` on that `match` picks; calls.size() if none.
  const auto first = [&](std::size_t from, const std::function<bool(const Call&)>& match) {
    while (from < calls.size() && !match(calls[from])) ++from;
    return from;
  };
  const auto is = [](const std::string& name, const std::string& file) {
    return [=](const Call& call) { return call.name == name && call.file == file; };
  };
  const std::size_t created = first(0, is("openat", "BOX.ml_"));
  ASSERT_LT(created, calls.size());
  EXPECT_NE(calls[created].arguments.find("O_CREAT"), std::string::npos);
  const std::size_t synced = first(created, is("fsync", "BOX.ml_"));
  const std::size_t renamed = first(0, is("renameat", "BOX.ml_"));
  ASSERT_LT(synced, calls.size());
  ASSERT_LT(renamed, calls.size());
  EXPECT_EQ(calls[renamed].arguments, R"(AT_FDCWD, "BOX.ml_", AT_FDCWD, "BOX.ml=")");
  EXPECT_LT(synced, renamed);
  const std::size_t dir_synced = first(renamed, is("fsync", "."));
  ASSERT_LT(dir_synced, calls.size());
  // The copy into the mail file comes after that, and is synced before the redo file goes.
  const std::size_t mail_synced = first(dir_synced, is("fsync", "BOX.ML"));
  const std::size_t removed = first(0, is("unlinkat", "BOX.ml="));
  ASSERT_LT(mail_synced, calls.size());
  ASSERT_LT(removed, calls.size());
  EXPECT_LT(mail_synced, removed);
  EXPECT_LT(first(dir_synced, CopyWrite), mail_synced);
  // The mail file itself is never unlinked nor renamed, nor renamed over.
  for (const Call& call : calls) {
    if (call.name.starts_with("unlink") || call.name.starts_with("rename")) {
      EXPECT_EQ(call.arguments.find("\"BOX.ML\""), std::string::npos) << call.name << "(" << call.arguments << ")";
    }
  }
}

TEST_F(CrashSafetyTest, AFullDiskIsFatalErrorSixtyOneAndKeepsTheMail) {
  for (const char* how : {"limit", "inject"}) {
    TempDir dir;
    WriteFile(dir / "BOX.ML", original_);
    int status;
    if (std::string(how) == "limit") {
      const pid_t pid = fork();
      if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {original_.size() / 2, original_.size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (chdir(dir.path().c_str()) != 0) _exit(120);
        freopen("/dev/null", "w", stdout);
        execl(MBXORDER_BINARY, MBXORDER_BINARY, static_cast<char*>(nullptr));
        _exit(121);
      }
      int wait_status = 0;
      waitpid(pid, &wait_status, 0);
      status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    } else {
      // Every write from the rewrite file's second block on fails (the progress text has nowhere
      // to go, standard output being the null device).
      const MomentOf full_from_second_block = [](const std::vector<Call>& calls) {
        const auto writes = CallsWhere(calls, [](const Call& call) { return call.name == "write" && call.file == "BOX.ml_"; });
        return writes.size() < 2 ? std::string() : "write:error=ENOSPC:when=" + std::to_string(writes[1].nth) + "+";
      };
      status = Shell(Command(dir, "-e inject=" + Found(original_, full_from_second_block)));
      KillThenRecover({original_}, "disk full", full_from_second_block, [](const TempDir& full) {
        return testing::RunProgram(full.path());
      });
    }
    EXPECT_EQ(status, 61) << how;
    EXPECT_TRUE(ReadFile(dir / "BOX.ML") == original_) << how;
    EXPECT_EQ(testing::RunProgram(dir.path()).status, 0) << how;
    EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << how;
  }
}

}  // namespace
}  // namespace mbx
