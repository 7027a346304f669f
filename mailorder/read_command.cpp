#include "mailorder/read_command.h"

#include <cerrno>
#include <cstdio>

#include "mailorder/mail_address.h"
#include "mailorder/message_date.h"
#include "mailorder/read_mail.h"
#include "runtime/console.h"
#include "runtime/file_system.h"
#include "runtime/process.h"
#include "runtime/terminal.h"

namespace mbx {
namespace {

// The width a terminal is taken to have when it does not tell.
constexpr int kDefaultColumns = 80;

int Refuse(const std::string& message) {
  // The usage lines' indent, but for one blank, makes room for "usage:".
  std::fprintf(stderr, "mbxorder: %s\nTry 'mbxorder --help'.\n", message.c_str());
  return 2;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool IsReadCommand(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") return false;
    if (argument == "--list" || argument == "--json" || StartsWith(argument, "--export")) return true;
  }
  return false;
}

int RunReadCommand(const std::vector<std::string>& arguments) {
  ReadOptions options;
  bool list = false, json = false, mbox = false, export_only = false;
  bool only_paths = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_paths || argument == "-" || argument.empty() || argument[0] != '-') {
      options.paths.push_back(argument);
    } else if (argument == "--") {
      only_paths = true;
    } else if (argument == "--list") {
      list = true;
    } else if (argument == "--json") {
      json = true;
    } else if (StartsWith(argument, "--export")) {
      if (argument != "--export=mbox") return Refuse("'" + argument + "': the one export format is --export=mbox");
      mbox = true;
    } else if (argument == "-o") {
      if (++i == arguments.size()) return Refuse("-o needs a FILE");
      options.output = arguments[i];
      export_only = true;
    } else if (StartsWith(argument, "--zone=")) {
      if (!ParseZone(argument.substr(7), &options.export_options.zone_minutes)) {
        return Refuse("'" + argument + "': a zone is written +HHMM or -HHMM");
      }
      export_only = true;
    } else if (StartsWith(argument, "--me=")) {
      options.export_options.owner = argument.substr(5);
      if (!IsMailAddress(options.export_options.owner)) {
        return Refuse("'" + argument + "': not a mail address (local part, @, domain)");
      }
      export_only = true;
    } else if (argument == "--wait" || StartsWith(argument, "--wait=")) {
      // The number only in the "=" form, as for a run.
      const std::string value = argument.size() > 6 ? argument.substr(7) : "60";
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
        return Refuse("--wait takes a whole number of seconds, not '" + value + "'");
      }
      options.wait_seconds = std::stoi(value);
    } else if (argument == "-v" || argument == "--verbose") {
      options.verbose = true;
      export_only = true;
    } else if (argument == "-q" || argument == "--quiet") {
      options.quiet = true;
      export_only = true;
    } else {
      return Refuse("unexpected argument '" + argument + "'");
    }
  }
  if (list == mbox) return Refuse(list ? "--list and --export exclude each other" : "--json goes with --list");
  if (json && !list) return Refuse("--json goes with --list");
  if (export_only && !mbox) return Refuse("-o, --zone, --me, -v and -q go with --export=mbox");
  if (options.verbose && options.quiet) return Refuse("-v and -q exclude each other");
  options.format = mbox ? ReadOptions::Format::kMbox : json ? ReadOptions::Format::kJson : ReadOptions::Format::kList;

  // Every path is checked before anything is read.
  FileSystem& file_system = RealFileSystem();
  for (const std::string& path : options.paths) {
    std::string reason;
    FileStatus status;
    if ((KindOfPath(path, &reason) != PathKind::kDirectory) && file_system.PathStatus(path, &status) < 0) return Refuse(path + ": " + reason);
  }
  FileStatus status;
  if (!options.output.empty() && file_system.PathStatus(options.output, &status) == 0) {
    return Refuse(options.output + ": exists; the export writes only a new file");
  }

  const ConsoleSettings settings = DetectConsoleSettings();
  const bool utf8 = options.format != ReadOptions::Format::kList;
  FdSink output(kStandardOutput, utf8 ? FdSink::Text::kUtf8 : FdSink::Text::kScreen);
  FdSink errors(kStandardError, FdSink::Text::kUtf8);
  ReadSurroundings surroundings;
  surroundings.output = &output;
  surroundings.diagnostics = &errors;
  surroundings.charset = settings.charset;
  surroundings.name_charset = settings.name_charset;
  if (IsTerminal(kStandardOutput)) {
    const int columns = TerminalColumns(kStandardOutput);
    surroundings.width = static_cast<std::size_t>(columns > 0 ? columns : kDefaultColumns);
  }
  return ReadMail(file_system, options, surroundings);
}

}  // namespace mbx
