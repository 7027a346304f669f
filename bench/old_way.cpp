// The old way, kept only as the peer the benchmark measures mbxorder against: every comparison of
// the exchange sort reads both header lines from the mail file again and computes their keys,
// every exchange writes two offset records, every comparison is printed, and the mail file is
// deleted before the rewrite file is renamed to it. Not for use on real mail.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "files/split_file_name.h"
#include "keys/day_number.h"
#include "keys/time_key.h"
#include "mail_file/header_line.h"
#include "mail_file/mail_file_names.h"
#include "mail_file/mail_reader.h"
#include "mail_file/offset_index.h"
#include "mail_file/record_file.h"
#include "ordering/build_indexes.h"
#include "ordering/rewrite_writer.h"
#include "runtime/console/console.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/process/process.h"

namespace {

using namespace mbx;

struct Key {
  std::int32_t day;
  double time;
};

Key ReadKey(MailReader& mail, RecordFile& offsets, std::int32_t record, std::string& scratch) {
  mail.SetPosition(DecodePosition(offsets.ReadRecord(record)), 256);
  const std::string_view line = mail.ReadLine(scratch);
  return {DayNumber(DateText(line)), TimeKey(TimeText(line))};
}

void OldSortAndRewrite(RunContext& context, const std::string& base, const std::string& name) {
  FileSystem& fs = context.file_system;
  ScreenModel& screen = context.console.screen();
  const MailFileNames names(base);
  auto mail_file = std::make_unique<MailReader>(fs, names.Mail(fs));
  auto offsets_file = std::make_unique<RecordFile>(fs, names.Offsets(fs), 4, 0644, std::nullopt);
  MailReader& mail = *mail_file;
  RecordFile& offsets = *offsets_file;
  const int n = MailCountFor(offsets.Length());
  screen.ClearScreen();
  screen.PrintItem(name);
  screen.PrintItem(static_cast<std::int16_t>(n), true);
  std::string scratch;
  for (int j = 1; j <= n - 1; ++j) {
    for (int k = n; k >= j + 1; --k) {
      screen.Locate(screen.WrappedCursorRow(), 5);
      screen.PrintItem(static_cast<float>(j));
      screen.PrintItem("/");
      screen.PrintItem(static_cast<float>(k));
      screen.PrintItem("     ");
      context.console.EndStatement();
      const Key a = ReadKey(mail, offsets, j, scratch);
      const Key b = ReadKey(mail, offsets, k, scratch);
      if (a.day > b.day || (a.day == b.day && a.time > b.time)) {
        const std::string rj = offsets.ReadRecord(j), rk = offsets.ReadRecord(k);
        offsets.WriteRecord(k, rj);
        offsets.WriteRecord(j, rk);
      }
    }
  }
  {
    RewriteWriter rewrite(fs, names.Rewrite(fs), 0644, std::nullopt);
    for (int i = 1; i <= n; ++i) {
      mail.SetPosition(DecodePosition(offsets.ReadRecord(i)), 4096);
      rewrite.WriteLine(mail.ReadLine(scratch));
      for (;;) {
        const std::string_view line = mail.ReadLine(scratch);
        if (IsHeaderLine(line)) break;
        rewrite.WriteLine(line);
        if (mail.AtEnd()) break;
      }
    }
    rewrite.Commit();
  }
  mail_file.reset();
  offsets_file.reset();
  fs.Remove(names.Mail(fs));
  fs.Remove(names.Offsets(fs));
  fs.Remove(names.Titles(fs));
  fs.Rename(names.Rewrite(fs), base + ".ml");
  BuildIndexes(context, MailFileNames(base));
}

}  // namespace

int main() {
  IgnoreOutputSignals();
  const ConsoleSettings settings = DetectConsoleSettings();
  FdSink sink(STDOUT_FILENO);
  const auto kind = settings.terminal ? Console::Kind::kTerminal : Console::Kind::kStream;
  Console console(settings.height, kind, sink, settings.charset);
  RunContext context(RealFileSystem(), console);
  std::vector<std::string> list = {"*.ml"};
  ExpandFileList(context.file_system, list);
  try {
    for (const std::string& entry : list) {
      std::string name = entry, base, extension;
      SplitFileName(base, extension, name);
      BuildIndexes(context, MailFileNames(base));
      OldSortAndRewrite(context, base, name);
    }
  } catch (const FatalErrorException& error) {
    console.WriteOutside(FatalReport(error));
    return ExitStatusFor(error);
  }
  console.Finish();
  return 0;
}
