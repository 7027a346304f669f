#include "command_line/read_command.h"

#include <cerrno>
#include <cstdio>

#include "reading/mail_address.h"
#include "reading/message_date.h"
#include "reading/read_mail.h"
#include "runtime/console/console.h"
#include "runtime/console/terminal.h"
#include "runtime/file_system/file_system.h"
#include "runtime/process/process.h"

namespace mbx {
namespace {

// The width a terminal is taken to have when it does not tell.
constexpr int kDefaultColumns = 80;

// The one-line refusal of a malformed command line; status 2.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "mbxorder: %s\nTry 'mbxorder --help'.\n", message.c_str());
  return 2;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The command line of the reading commands (--list, --list --json, --export=mbox|maildir|html): parsed and
// checked as a whole before any file is read.
struct ReadRequest {
  ReadOptions options;
  std::vector<std::string> paths;  // as given
  bool list = false;
  bool json = false;
  bool mbox = false;
  bool maildir = false;
  bool html = false;
  bool export_only = false;  // an option that only the export takes was given
  bool message_fields = false;  // --zone or --me, which only the mbox and the Maildir take
};

// Each Take function returns whether `argument` is its kind of option; `*refusal` is set when it
// is, but malformed.

bool TakeCommandOption(const std::string& argument, ReadRequest* request, std::string* refusal) {
  if (argument == "--list") {
    request->list = true;
  } else if (argument == "--json") {
    request->json = true;
  } else if (StartsWith(argument, "--export")) {
    if (argument == "--export=maildir") {
      request->maildir = true;
    } else if (argument == "--export=html") {
      request->html = true;
    } else if (argument != "--export=mbox") {
      *refusal = "'" + argument + "': the export formats are --export=mbox, --export=maildir and --export=html";
    }
    request->mbox = true;  // an export
  } else {
    return false;
  }
  return true;
}

bool TakeExportOption(const std::vector<std::string>& arguments, std::size_t* i, ReadRequest* request,
                      std::string* refusal) {
  const std::string& argument = arguments[*i];
  ExportOptions& export_options = request->options.export_options;
  if (argument == "-o") {
    // "-o -" is standard output, as for other tools.
    if (++*i == arguments.size()) *refusal = "-o needs a FILE";
    else request->options.output = arguments[*i] == "-" ? "" : arguments[*i];
  } else if (StartsWith(argument, "--zone=")) {
    if (!ParseZone(argument.substr(7), &export_options.zone_minutes)) {
      *refusal = "'" + argument + "': a zone is written +HHMM or -HHMM";
    }
    request->message_fields = true;
  } else if (StartsWith(argument, "--me=")) {
    if (!ParseOwnAddress(argument.substr(5), &export_options.owner_name, &export_options.owner)) {
      *refusal = "'" + argument + "': an address is written ADDR, <ADDR> or NAME <ADDR>, ADDR a local part, @ and a domain";
    }
    request->message_fields = true;
  } else if (argument == "-v" || argument == "--verbose") {
    request->options.verbose = true;
  } else if (argument == "-q" || argument == "--quiet") {
    request->options.quiet = true;
  } else {
    return false;
  }
  request->export_only = true;
  return true;
}

bool TakeWaitOption(const std::string& argument, ReadOptions* options, std::string* refusal) {
  if (argument != "--wait" && !StartsWith(argument, "--wait=")) return false;
  // The number only in the "=" form, as for a run.
  const std::string value = argument.size() > 6 ? argument.substr(7) : "60";
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
    *refusal = "--wait takes a whole number of seconds, not '" + value + "'";
  } else {
    options->wait_seconds = std::stoi(value);
  }
  return true;
}

// The refusal for a malformed command line, or "".
std::string ParseArguments(const std::vector<std::string>& arguments, ReadRequest* request) {
  std::string refusal;
  bool only_paths = false;
  for (std::size_t i = 1; i < arguments.size() && refusal.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (only_paths || argument == "-" || argument.empty() || argument[0] != '-') {
      request->paths.push_back(argument);
    } else if (argument == "--") {
      only_paths = true;
    } else if (!TakeCommandOption(argument, request, &refusal) && !TakeExportOption(arguments, &i, request, &refusal) &&
               !TakeWaitOption(argument, &request->options, &refusal)) {
      refusal = "unexpected argument '" + argument + "'";
    }
  }
  return refusal;
}

// The refusal for options that do not go together, or ""; sets the output format.
std::string CheckCombination(ReadRequest* request) {
  if (request->list == request->mbox) {
    return request->list ? "--list and --export exclude each other" : "--json goes with --list";
  }
  if (request->json && !request->list) return "--json goes with --list";
  if (request->export_only && !request->mbox) return "-o, --zone, --me, -v and -q go with --export";
  if (request->options.verbose && request->options.quiet) return "-v and -q exclude each other";
  if (request->maildir && request->options.output.empty()) return "--export=maildir needs -o DIR";
  if (request->html && request->options.output.empty()) return "--export=html needs -o DIR";
  if (request->html && request->message_fields) return "--zone and --me go with --export=mbox and --export=maildir";
  request->options.format = request->html      ? ReadOptions::Format::kHtml
                            : request->maildir ? ReadOptions::Format::kMaildir
                            : request->mbox  ? ReadOptions::Format::kMbox
                            : request->json ? ReadOptions::Format::kJson
                                            : ReadOptions::Format::kList;
  return "";
}

// Whether `path` ends in a separator ("/"; on Windows also "\\"): it names a folder.
bool EndsInSeparator(const std::string& path) {
  return !path.empty() && LeafStart(path) == path.size() && path.find_first_not_of("/\\") != std::string::npos;
}

// The output's rule: a new file (an mbox); or a folder, when it is named with a separator at its
// end, is an empty directory, or the export is a Maildir or HTML: it must not exist (it is made) or
// be an empty directory. Sets where the output goes; the refusal, or "".
std::string CheckOutput(FileSystem& file_system, bool always_folder, ReadOptions* options) {
  const std::string& shown = options->output;
  if (shown.empty()) return "";
  std::string path = shown;
  bool folder = always_folder || EndsInSeparator(path);
  while (EndsInSeparator(path)) path.pop_back();
  FileStatus status;
  const bool exists = file_system.PathStatus(path, &status) == 0;
  if (exists && status.type == FileType::kDirectory) {
    std::vector<std::string> names;
    const int rc = file_system.ListDirectory(path, &names);
    if (rc < 0) return shown + ": cannot be listed: " + SystemReason(-rc);
    if (!names.empty()) return shown + ": not empty; the export writes into a new or empty folder only";
    folder = true;
  } else if (exists) {
    return shown + (folder ? ": exists and is no folder; the export makes the folder" : ": exists; the export writes only a new file");
  }
  options->output_shown = shown;
  options->output = AbsolutePath(path);
  options->output_folder = folder;
  options->output_folder_exists = exists;
  return "";
}

// Every path is checked before anything is read, as a run checks it; the refusal, or "".
std::string CheckPaths(FileSystem& file_system, const std::vector<std::string>& paths, bool always_folder,
                       ReadOptions* options) {
  const std::string refusal = AddMailTargets(paths, &options->targets);
  if (!refusal.empty()) return refusal;
  return CheckOutput(file_system, always_folder, options);
}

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
  ReadRequest request;
  FileSystem& file_system = RealFileSystem();
  std::string refusal = ParseArguments(arguments, &request);
  if (refusal.empty()) refusal = CheckCombination(&request);
  if (refusal.empty()) refusal = CheckPaths(file_system, request.paths, request.maildir || request.html, &request.options);
  if (!refusal.empty()) return Refuse(refusal);

  const ConsoleSettings settings = DetectConsoleSettings();
  const bool utf8 = request.options.format != ReadOptions::Format::kList;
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
  return ReadMail(file_system, request.options, surroundings);
}

}  // namespace mbx
