#include "mailorder/order_mail_files.h"

#include <new>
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
    context.Begin("index update");
    // Held until the new text is indexed: a writer waiting for it appends to the sorted file.
    MailLock lock(fs, files.Mail(fs));
    for (const std::string& companion : {files.Offsets(fs), files.Titles(fs), files.Rewrite(fs), files.Redo(fs)}) {
      CheckCompanionKind(fs, companion);
    }
    FinishInterruptedReplacement(fs, files, lock);

    const IndexedEntries entries = BuildIndexes(context, files);
    ShowSortHeading(context.console, names[i], entries.count());
    const EntryKeys keys = ReadEntryKeys(context, files, entries);
    const std::vector<std::int32_t> order = SortOrder(context, keys, entries.count());
    RewriteFileGuard rewrite_file(fs, files.Rewrite(fs));
    const std::int64_t new_length = WriteRewrite(context, files, lock, rewrite_file, entries, order);
    context.Begin("replacement");
    ReplaceMailFile(fs, files, lock, rewrite_file, new_length);
    context.Begin("rebuild");
    BuildIndexes(context, files);
  }
  context.Begin("end");
}

int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt,
             PhaseObserver* phases) {
  int status = 0;
  {
    RunContext context(file_system, console, phases);
    try {
      OrderMailFiles(context);
    } catch (const FatalErrorException& error) {
      console.WriteOutside(FatalReport(error));
      status = ExitStatusFor(error);
    } catch (const std::bad_alloc&) {
      const FatalErrorException error(7, UnnumberedError::kNone, CurrentModule(), "0000:0000");
      console.WriteOutside(FatalReport(error));
      status = ExitStatusFor(error);
    }
  }  // every open file is closed here, its buffered data written out
  if (status != 0 && key_prompt) {
    console.WriteOutside(std::string("\r\n") + kPressAnyKey);
    key_prompt();
    console.WriteOutside("\r\n");
  }
  console.Finish();
  return status;
}

}  // namespace mbx
