#include "mailorder/order_mail_files.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "files/split_file_name.h"
#include "mailorder/build_indexes.h"
#include "mailorder/companion_file.h"
#include "mailorder/entry_keys.h"
#include "mailorder/mail_lock.h"
#include "mailorder/replace_mail_file.h"
#include "mailorder/sort_order.h"
#include "mailorder/write_rewrite.h"
#include "runtime/fatal_error.h"
#include "runtime/overlay_file_system.h"

namespace mbx {
namespace {

// 何かキーを押してください
constexpr char kPressAnyKey[] = "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

}  // namespace

void OrderMailFiles(RunContext& context) {
  FileSystem& fs = context.file_system;
  std::vector<std::string> list = {"*.ml"};
  ExpandFileList(fs, list);
  std::vector<std::string> names(list.size()), bases(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    names[i] = list[i];
    std::string extension;
    SplitFileName(bases[i], extension, names[i]);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::vector<std::string> other_bases = bases;
    other_bases.erase(other_bases.begin() + static_cast<std::ptrdiff_t>(i));
    const MailFileNames files(names[i], bases[i], std::move(other_bases));
    context.current_mail = context.directory_prefix + names[i];
    context.Begin("index update");
    // Held until the new text is indexed: a writer waiting for it appends to the sorted file.
    MailLock lock(fs, files.Mail(fs));
    for (const std::string& companion : {files.Offsets(fs), files.Titles(fs), files.Rewrite(fs), files.Redo(fs)}) {
      CheckCompanionKind(fs, companion);
    }
    FinishInterruptedReplacement(fs, files, lock);

    IndexedEntries entries = BuildIndexes(context, files);
    ShowSortHeading(context.console, names[i], entries.count());
    const EntryKeys keys = ReadEntryKeys(context, files, entries);
    const std::vector<std::int32_t> order = SortOrder(context, keys, entries);
    context.Begin("rewrite");
    // What a fresh build of the new text will write: gathered from the mail file's own text, or
    // from the rewrite as it is written (in the same memory).
    FreshIndex& fresh = entries.fresh;
    if (RewriteIsIdentity(entries, order)) {
      context.Begin("replacement");
      KeepMailFile(fs, files, lock);
    } else {
      fresh.Clear();
      RewriteFileGuard rewrite_file(fs, files.Rewrite(fs));
      const RedoRecord redo = WriteRewrite(context, files, lock, rewrite_file, entries, order, &fresh);
      context.Begin("replacement");
      ReplaceMailFile(fs, files, lock, rewrite_file, redo);
    }
    context.Begin("rebuild");
    if (context.rebuild_by_reading) {
      BuildIndexes(context, files);
    } else {
      WriteFreshIndexes(context, files, fresh);
    }
    if (context.treated) {
      std::size_t moved = 0;
      for (std::size_t p = 0; p < order.size(); ++p) moved += order[p] != static_cast<std::int32_t>(p) ? 1 : 0;
      context.treated(files, moved);
    }
  }
  context.Begin("end");
}

namespace {

// The diagnostic line of a fatal error: the program, the mail file, what went wrong, the number.
std::string DiagnosticLine(const FatalErrorException& error, const std::string& mail) {
  std::string line = "mbxorder: ";
  if (!mail.empty()) line += mail + ": ";
  line += error.detail().empty() ? EnglishMessage(error) : error.detail();
  if (error.number() != 0) line += " (error " + std::to_string(error.number()) + ")";
  return line + "\n";
}

// The --check verdict on one mail file, after its treatment over the overlay.
std::string CheckLine(OverlayFileSystem& overlay, const MailFileNames& names, std::size_t moved,
                      const std::string& shown, bool* changed) {
  std::vector<std::string> how;
  if (overlay.Changed(names.Mail(overlay))) {
    how.push_back(moved > 0 ? std::to_string(moved) + (moved == 1 ? " entry" : " entries") + " out of date order"
                            : "text the rewrite would normalise (line ends, NUL bytes or a last line ending in LF)");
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
  std::string line = shown + ": ";
  if (how.empty()) return line + "unchanged\n";
  line += "would change: ";
  for (std::size_t i = 0; i < how.size(); ++i) line += (i ? "; " : "") + how[i];
  return line + "\n";
}

}  // namespace

int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt, PhaseObserver* phases,
             const RunOptions& options) {
  int status = 0;
  std::string diagnostic;
  bool changed = false;
  std::vector<std::string> directories = options.directories;
  if (directories.empty()) directories.push_back("");
  for (std::size_t d = 0; d < directories.size() && status == 0; ++d) {
    OverlayFileSystem overlay(file_system);
    RunContext context(options.check ? overlay : file_system, console, phases);
    context.rebuild_by_reading = options.rebuild_by_reading;
    if (!directories[d].empty()) {
      context.directory_prefix = WithPathSeparator(options.shown_directories.at(d));
    }
    if (options.check) {
      context.treated = [&](const MailFileNames& names, std::size_t moved) {
        const std::string line = CheckLine(overlay, names, moved, context.current_mail, &changed);
        if (options.report) options.report->Write(line);
      };
    }
    try {
      if (!directories[d].empty()) {
        const int rc = file_system.ChangeDirectory(directories[d]);
        if (rc < 0) FileFailure(rc, FileOperation::kOpen, directories[d]);
      }
      OrderMailFiles(context);
    } catch (const FatalErrorException& error) {
      console.WriteOutside(FatalReport(error));
      status = ExitStatusFor(error);
      diagnostic = DiagnosticLine(error, context.current_mail);
    } catch (const std::bad_alloc&) {
      const FatalErrorException error(7, UnnumberedError::kNone, CurrentModule(), "0000:0000");
      console.WriteOutside(FatalReport(error));
      status = ExitStatusFor(error);
      diagnostic = DiagnosticLine(error, context.current_mail);
    }
  }  // every open file is closed by then, its buffered data written out
  if (status != 0 && key_prompt) {
    console.WriteOutside(std::string("\r\n") + kPressAnyKey);
    key_prompt();
    console.WriteOutside("\r\n");
  }
  console.Finish();
  if (!diagnostic.empty() && options.diagnostics) options.diagnostics->Write(diagnostic);
  if (status == 0 && options.check && changed) status = 1;
  return status;
}

}  // namespace mbx
