#include "mailorder/order_mail_files.h"

#include <new>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "files/split_file_name.h"
#include "mailorder/build_indexes.h"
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
  for (const std::string& entry : list) {
    std::string current_name = entry;
    std::string base, extension;
    SplitFileName(base, extension, current_name);
    context.Begin("index update");
    MailLock lock(context.file_system, PathForOpen(context.file_system, base + ".ml"));
    BuildIndexes(context, base);
    SortAndRewrite(context, base, current_name, lock);
  }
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
