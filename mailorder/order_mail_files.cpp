#include "mailorder/order_mail_files.h"

#include <new>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "files/split_file_name.h"
#include "mailorder/build_indexes.h"
#include "mailorder/companion_file.h"
#include "mailorder/replace_mail_file.h"
#include "mailorder/sort_and_rewrite.h"
#include "runtime/fatal_error.h"

namespace mbx {
namespace {

// 何かキーを押してください
constexpr char kPressAnyKey[] = "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

}  // namespace

void OrderMailFiles(RunContext& context) {
  std::vector<std::string> list = {"*.ml"};
  ExpandFileList(context.file_system, list);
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
    MailLock lock(context.file_system, files.Mail(context.file_system));
    for (const std::string& companion :
         {files.Offsets(context.file_system), files.Titles(context.file_system), files.Rewrite(context.file_system),
          files.Redo(context.file_system)}) {
      CheckCompanionKind(context.file_system, companion);
    }
    FinishInterruptedReplacement(context.file_system, files, lock);
    BuildIndexes(context, files);
    SortAndRewrite(context, files, names[i], lock);
    context.CloseAllFiles();
  }  // the lock is released here, once the new text is indexed
  context.Begin("end");
}

int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt,
             PhaseObserver* phases) {
  int status = 0;
  {
    RunContext context(file_system, console);
    context.phases = phases;
    try {
      OrderMailFiles(context);
      context.CloseAllFiles();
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
