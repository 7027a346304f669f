#include "ordering/order_mail_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "mail_file/companion_file.h"
#include "mail_file/mail_discovery.h"
#include "mail_file/mail_lock.h"
#include "mail_file/mail_reader.h"
#include "ordering/build_indexes.h"
#include "ordering/exchange_order.h"
#include "ordering/replace_mail_file.h"
#include "ordering/sort_order.h"
#include "ordering/sorted_text.h"
#include "runtime/console/diagnostic_line.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/overlay_file_system.h"
#include "runtime/process/process.h"
#include "runtime/text/quoted_name.h"

namespace mbx {
namespace {

// 何かキーを押してください
constexpr char kPressAnyKey[] = "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

// One mail file's treatment, under its lock: the index update, the order, the rewrite, the
// replacement and the rebuild.
void TreatMailFile(RunContext& context, const MailFileNames& files) {
  FileSystem& fs = context.file_system;
  context.current_mail = context.directory_prefix + files.listed();
  context.Begin(Phase::kIndexUpdate);
  // A lock held by another process is waited for, when asked, up to the time given from the
  // first refusal; the screen shows nothing new meanwhile.
  const std::function<bool()> wait_more =
      WaitUpTo(context.lock_wait_seconds, [&context] { context.status.WaitingForLock(context.current_mail); });
  // Held until the new text is indexed: a writer waiting for it appends to the sorted file.
  MailLock lock(fs, files.Mail(fs), wait_more);
  for (const std::string& companion : {files.Offsets(fs), files.Titles(fs), files.Rewrite(fs), files.Redo(fs)}) {
    CheckCompanionKind(fs, companion);
  }
  const bool finished_copy = FinishInterruptedReplacement(fs, files, lock);

  // The keys, computed ahead, tell whether the text will be rewritten; then the index update holds
  // the records that the replacement would remove again, and writes them only if the run stops
  // before the indexes go.
  std::vector<SortKey> keys;
  const IndexedEntries entries = BuildIndexes(context, files, [&keys](const IndexedEntries& gathered) {
    return KeysAhead(gathered, &keys) && WillBeRewritten(gathered, keys);
  });
  bool indexes_go = false;
  bool rewritten = false;
  bool bytes_changed = false;  // a rewrite may give the very same bytes (an LF inside a line)
  // What a fresh build of the new text will write, gathered as the rewrite writes it.
  FreshIndex new_text;
  std::vector<std::int32_t> order;
  try {
    ShowSortHeading(context.console, files.listed(), entries.count());
    order = SortOrder(
        context, entries,
        [&](std::int32_t position) {
          return LineNumberAt(fs, files.Mail(fs), position);  // only for the diagnostic of a key that stops the run
        },
        keys.empty() ? nullptr : &keys);
    context.Begin(Phase::kRewrite);
    rewritten = !RewriteIsIdentity(entries, order);
    if (!rewritten) {
      WriteHeldRecords(context, files, entries);  // none: a text kept as it is has its records written
      context.Begin(Phase::kReplacement);
      KeepMailFile(fs, files, lock);
    } else {
      RewriteFileGuard rewrite_file(fs, files.Rewrite(fs));
      const RedoRecord redo = WriteSortedText(context, lock, rewrite_file, entries, order, &new_text);
      bytes_changed = redo.length_before != redo.length_after || redo.first_difference < redo.length_after;
      context.Begin(Phase::kReplacement);
      ReplaceMailFile(fs, files, lock, rewrite_file, redo, [&indexes_go] { indexes_go = true; });
    }
  } catch (...) {
    if (!indexes_go) WriteHeldRecords(context, files, entries);
    throw;
  }
  context.Begin(Phase::kRebuild);
  WriteFreshIndexes(context, files, rewritten ? new_text : entries.fresh, /*current=*/!rewritten);
  std::size_t moved = 0;
  for (std::size_t p = 0; p < order.size(); ++p) moved += order[p] != static_cast<std::int32_t>(p) ? 1 : 0;
  context.status.MailFileTreated(context.current_mail, files, {entries.count(), moved, bytes_changed, finished_copy});
}

}  // namespace

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kIndexUpdate: return "index update";
    case Phase::kSort: return "sort";
    case Phase::kRewrite: return "rewrite";
    case Phase::kReplacement: return "replacement";
    case Phase::kRebuild: return "rebuild";
    case Phase::kEnd: break;
  }
  return "end";
}

RunStatus& SilentStatus() {
  static RunStatus silent;
  return silent;
}

void OrderMailFiles(RunContext& context, const std::string& mail_file, bool keep_going) {
  FileSystem& fs = context.file_system;
  // What fails for the directory as a whole names it: as given, or the working directory by its
  // full path (a scheduled task starts in a folder of the system's choosing).
  context.current_mail = context.shown_directory.empty() ? AbsolutePath(".") : context.shown_directory;
  using Failed = std::function<void(const FatalErrorException&)>;
  const Failed failed = [&context](const FatalErrorException& error) {
    context.status.MailFileFailed(context.current_mail, error);
  };
  for (const MailFileNames& files : FindMailFiles(fs, mail_file, keep_going ? failed : Failed())) {
    if (!keep_going) {
      TreatMailFile(context, files);
    } else {
      HandleFatalErrors([&] { TreatMailFile(context, files); }, failed);
    }
  }
  context.Begin(Phase::kEnd);
}

namespace {

// The --check verdict on one mail file, after its treatment over the overlay.
std::string CheckLine(OverlayFileSystem& overlay, const MailFileNames& names, const MailFileOutcome& outcome,
                      const std::string& shown, bool* changed) {
  const std::size_t moved = outcome.moved;
  if (outcome.finished_copy) {
    // Finishing it rewrites the mail file and drops its indexes: that is the change to tell.
    *changed = true;
    return QuotedName(shown) + ": would finish the interrupted copy in " + QuotedName(names.Redo(overlay)) + "\n";
  }
  std::vector<std::string> how;
  if (overlay.Changed(names.Mail(overlay))) {
    how.push_back(moved > 0 ? std::to_string(moved) + (moved == 1 ? " entry" : " entries") + " out of date order"
                            : "text the rewrite would normalise (line ends, NUL bytes, a last line ending in LF or a header line alone at the end)");
  }
  const std::string offsets = names.Offsets(overlay), titles = names.Titles(overlay);
  if (overlay.Changed(offsets) || overlay.Changed(titles)) {
    const auto real_offsets = overlay.RealBytes(offsets), real_titles = overlay.RealBytes(titles);
    const auto new_offsets = overlay.Bytes(offsets), new_titles = overlay.Bytes(titles);
    const auto prefix = [](const std::optional<std::string>& old, const std::optional<std::string>& now) {
      return old && now && now->size() >= old->size() && now->compare(0, old->size(), *old) == 0;
    };
    if (!real_offsets || !real_titles) {
      how.push_back("index missing");
    } else if (prefix(real_offsets, new_offsets) && prefix(real_titles, new_titles)) {
      how.push_back("index incomplete");
    } else {
      how.push_back("index stale");
    }
  }
  *changed = *changed || !how.empty();
  std::string line = QuotedName(shown) + ": ";
  if (how.empty()) return line + "unchanged\n";
  line += "would change: ";
  for (std::size_t i = 0; i < how.size(); ++i) line += (i ? "; " : "") + how[i];
  return line + "\n";
}

}  // namespace

namespace {

// The verbose line after a mail file: its entries, how many moved, whether it was rewritten,
// and the time its treatment took.
std::string TreatedLine(const std::string& mail, const MailFileOutcome& outcome, bool check, double seconds) {
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.2f s", seconds);
  const std::int32_t entries = outcome.entries;
  std::string line = QuotedName(mail) + ": " + std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
                     std::to_string(outcome.moved) + " moved, ";
  if (outcome.finished_copy) line += check ? "would finish an interrupted copy, " : "finished an interrupted copy, ";
  line += outcome.rewritten ? (check ? "would be rewritten, " : "rewritten, ") : "unchanged, ";
  return line + timing + "\n";
}

// One run over its targets, and what it leaves for its end: the status, the --check verdict,
// and the diagnostic lines held back. It is the status the run reports to, and passes all it is
// told on to `observer` (the benchmark's clock, a test).
class OrderRun : public RunStatus {
 public:
  OrderRun(FileSystem& file_system, Console& console, RunStatus* observer, const RunOptions& options)
      : file_system_(file_system), console_(console), observer_(observer ? *observer : SilentStatus()),
        options_(options) {}

  bool stopped() const { return stopped_; }
  void Treat(const MailTarget& target);
  int End(const KeyPrompt& key_prompt);

  void PhaseBegins(Phase phase) override { observer_.PhaseBegins(phase); }
  void WaitingForLock(const std::string& mail) override {
    if (options_.verbose) LineOut(QuotedName(mail) + ": waiting for the lock\n");
    if (!options_.quiet) {
      console_.ShowNote("waiting up to " + std::to_string(options_.wait_seconds) + " s for " +
                        console_.ScreenName(QuotedName(mail)) + ", which another program holds locked");
    }
    observer_.WaitingForLock(mail);
  }
  void MailFileTreated(const std::string& mail, const MailFileNames& names, const MailFileOutcome& outcome) override;
  void MailFileFailed(const std::string& mail, const FatalErrorException& error) override {
    Fail(error, mail, false);
    started_ = std::chrono::steady_clock::now();
    observer_.MailFileFailed(mail, error);
  }

 private:
  void LineOut(const std::string& line);
  void Fail(const FatalErrorException& error, const std::string& mail, bool stops);

  FileSystem& file_system_;
  Console& console_;
  RunStatus& observer_;
  const RunOptions& options_;
  OverlayFileSystem* overlay_ = nullptr;  // the target's, with --check
  std::chrono::steady_clock::time_point started_;  // when the mail file now treated was begun
  int status_ = 0;
  bool stopped_ = false;
  bool changed_ = false;
  std::string last_line_;  // the diagnostic of the fatal error that stopped the run
  std::vector<std::string> held_lines_;
};

void OrderRun::LineOut(const std::string& line) {
  if (!options_.diagnostics) return;
  if (options_.hold_lines) {
    held_lines_.push_back(line);
  } else {
    options_.diagnostics->Write(line);
  }
}

// A fatal error: its report beside the screen, the first one's number as the status, and its
// line, at once when the run goes on, at the end when it stops.
void OrderRun::Fail(const FatalErrorException& error, const std::string& mail, bool stops) {
  if (!options_.quiet) console_.WriteOutside(FatalReport(error));
  if (status_ == 0) status_ = ExitStatusFor(error);
  const std::string line = DiagnosticLine(error, mail);
  if (stops) {
    last_line_ = line;
    stopped_ = true;
  } else {
    LineOut(line);
  }
}

// The --check line, then the verbose one with the time the treatment took.
void OrderRun::MailFileTreated(const std::string& mail, const MailFileNames& names, const MailFileOutcome& outcome) {
  if (overlay_) {
    const std::string line = CheckLine(*overlay_, names, outcome, mail, &changed_);
    if (options_.report && !options_.quiet) options_.report->Write(line);
  }
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - started_).count();
  started_ = now;
  if (options_.verbose) LineOut(TreatedLine(mail, outcome, options_.check, seconds));
  observer_.MailFileTreated(mail, names, outcome);
}

void OrderRun::Treat(const MailTarget& target) {
  OverlayFileSystem overlay(file_system_);
  overlay_ = options_.check ? &overlay : nullptr;
  RunContext context(options_.check ? overlay : file_system_, console_, *this);
  context.lock_wait_seconds = options_.wait_seconds;
  context.shown_directory = target.shown;
  context.directory_prefix = WithPathSeparator(target.shown);
  HandleFatalErrors(
      [&] {
        if (!target.directory.empty()) {
          const int rc = file_system_.EnterDirectory(target.directory);
          if (rc < 0) FileFailure(rc, FileOperation::kOpen, target.directory, place::kEnterRunDirectory);
        }
        started_ = std::chrono::steady_clock::now();
        OrderMailFiles(context, target.mail_file, options_.keep_going);
      },
      [&](const FatalErrorException& error) { Fail(error, context.current_mail, !options_.keep_going); });
  overlay_ = nullptr;
}

// Ends the run, once every target's files are closed and their buffered data written out: the key
// prompt after a fatal error, the console given back, the lines held back, and the status.
int OrderRun::End(const KeyPrompt& key_prompt) {
  if (status_ != 0 && key_prompt && !options_.quiet) {
    console_.WriteOutside(std::string("\r\n") + kPressAnyKey);
    key_prompt();
    console_.WriteOutside("\r\n");
  }
  console_.Finish();
  if (options_.diagnostics) {
    for (const std::string& line : held_lines_) options_.diagnostics->Write(line);
    if (!last_line_.empty()) options_.diagnostics->Write(last_line_);
  }
  if (status_ == 0 && options_.check && changed_) status_ = 1;
  return status_;
}

}  // namespace

int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt, RunStatus* observer,
             const RunOptions& options) {
  OrderRun run(file_system, console, observer, options);
  std::vector<MailTarget> targets = options.targets;
  if (targets.empty()) targets.emplace_back();
  for (const MailTarget& target : targets) {
    if (run.stopped()) break;
    run.Treat(target);
  }
  return run.End(key_prompt);
}

}  // namespace mbx
