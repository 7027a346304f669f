// mbxorder: puts every mail file (*.ml) of the working directory, of each directory named, or
// each mail file named, into date order.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "command_line/read_command.h"
#include "files/file_list.h"
#include "ordering/order_mail_files.h"
#include "runtime/console/console.h"
#include "runtime/console/terminal.h"
#include "runtime/process/process.h"
#include "runtime/text/quoted_name.h"
#include "version_text.h"  // made by the build: MBX_VERSION_TEXT

namespace {

constexpr char kUsageLine[] =
    "usage: mbxorder [-qvk] [--wait[=SECONDS]] [--check] [--progress]\n"
    "                [DIRECTORY | FILE.ml]...\n";
constexpr char kUsageEnd[] = "       mbxorder -h | --help | --version\n";

constexpr char kHelp[] =
    "Sorts the mail files (*.ml) of each DIRECTORY (by default the working\n"
    "directory), or each mail file named, in the order given. Each is rewritten in\n"
    "place with its entries in the date and time order of their header lines, under\n"
    "its lock; no backup is kept. Its index files beside it, NAME.v$$ (offsets) and\n"
    "NAME.t$$ (titles), are built afresh. It asks nothing, except for a key after a\n"
    "fatal error when standard input and output are a terminal (never with -q, -k).\n"
    "\n"
    "  -q, --quiet       write nothing to standard output and ask for no key; a\n"
    "                    fatal error still writes its line on standard error\n"
    "  -v, --verbose     a line on standard error after each mail file: entries,\n"
    "                    moved, rewritten or unchanged, time\n"
    "  -k, --keep-going  after a fatal error in one mail file or directory, go on\n"
    "                    with the next; the status is the first error's number\n"
    "  --wait[=SECONDS]  wait up to SECONDS (60) for a lock another process holds,\n"
    "                    instead of stopping with error 70 at once\n"
    "  --check           change nothing; say for each mail file whether a run would\n"
    "                    change it, and how\n"
    "  --progress        write the progress text also when standard output is no\n"
    "                    terminal, as the DOS program did (every row, CR LF)\n"
    "  -h, --help        show this text and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Every night at three, unattended: a crontab line, a Windows task (one command):\n"
    "  0 3 * * * mbxorder -qk --wait=120 \"$HOME/mail\"\n"
    "  schtasks /create /tn mbxorder /sc daily /st 03:00\n"
    "           /tr \"C:\\Tools\\mbxorder.exe -qk --wait=120 C:\\Users\\me\\Mail\"\n"
    "\n"
    "Exit status: 0 success (--check: nothing to change), 1 (--check) a run would\n"
    "change something, 2 bad argument, N fatal error N (the report says which),\n"
    "255 unnumbered fatal error, 128+n ended by signal n (130: Ctrl-C).\n"
    "\n"
    "Manual page: man mbxorder\n";

// Writes the --help or --version text to standard output: status 0 when it all got out, 2 when
// it could not be written (a full disk, a closed output), so that a caller never takes it as shown.
int PrintAndExit(std::initializer_list<const char*> texts) {
  for (const char* text : texts) std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mbxorder: cannot write to standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

// A refused command line: one line saying why, and where to read more.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "mbxorder: %s\nTry 'mbxorder --help'.\n", message.c_str());
  return 2;
}

// What the command line asks for. --help and --version win over everything else on the line,
// the first of them over the other; otherwise the first refused argument is named.
struct CommandLine {
  const char* shown_text = nullptr;  // "help" or "version"
  std::string refusal;
  bool quiet = false;
  bool progress = false;  // the progress text to a standard output that is no terminal too
  mbx::RunOptions options;
  std::vector<std::string> names;
  std::vector<std::string> after_wait;  // names given right after a bare --wait

  void Refuse(const std::string& why) {
    if (refusal.empty()) refusal = why;
  }
  void Show(const char* text) {
    if (!shown_text) shown_text = text;
  }
};

// The number of --wait, only in the "=" form: "--wait 10" waits 60 seconds and names "10".
void ReadWait(const std::string& value, CommandLine* line) {
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
    line->Refuse("--wait takes a whole number of seconds, not " + mbx::QuotedName(value));
  } else {
    line->options.wait_seconds = std::stoi(value);
  }
}

void ReadLongOption(const std::string& argument, CommandLine* line) {
  const auto equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  const bool has_value = equals != std::string::npos;
  mbx::RunOptions& options = line->options;
  if (name == "--help" || name == "--version") {
    line->Show(name == "--help" ? "help" : "version");
  } else if (name == "--wait") {
    ReadWait(has_value ? argument.substr(equals + 1) : "60", line);
  } else if (name != "--quiet" && name != "--check" && name != "--keep-going" && name != "--verbose" &&
             name != "--progress") {
    line->Refuse("unknown option " + mbx::QuotedName(argument));
  } else if (has_value) {
    line->Refuse("option '" + name + "' takes no value");
  } else {
    line->quiet = line->quiet || name == "--quiet";
    line->progress = line->progress || name == "--progress";
    options.check = options.check || name == "--check";
    options.keep_going = options.keep_going || name == "--keep-going";
    options.verbose = options.verbose || name == "--verbose";
  }
}

// Short options, alone or bundled (-qv, -qk).
void ReadShortOptions(const std::string& argument, CommandLine* line) {
  for (std::size_t k = 1; k < argument.size(); ++k) {
    switch (argument[k]) {
      case 'h': line->Show("help"); break;
      case 'q': line->quiet = true; break;
      case 'k': line->options.keep_going = true; break;
      case 'v': line->options.verbose = true; break;
      case 'o': line->Refuse("-o goes with --export=mbox, --export=maildir or --export=html"); break;
      default: line->Refuse("unknown option " + mbx::QuotedName(std::string("-") + argument[k]));
    }
  }
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool only_names = false;  // after "--", every argument is a name
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_names || argument.size() < 2 || argument[0] != '-') {
      line.names.push_back(argument);
      if (!only_names && i > 1 && arguments[i - 1] == "--wait") line.after_wait.push_back(argument);
    } else if (argument == "--") {
      only_names = true;
    } else if (argument.starts_with("--")) {
      ReadLongOption(argument, &line);
    } else {
      ReadShortOptions(argument, &line);
    }
  }
  return line;
}

// The run itself, on the real file system and console.
int RunSort(bool quiet, bool progress, mbx::RunOptions options) {
  mbx::IgnoreOutputSignals();
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  // A quiet run, a check and output to the null device build no progress text at all, and nor
  // does a run whose standard output is no terminal, unless asked: there the screen's rows, drawn
  // over in place, become a stream of lines that grows with every comparison of the sort.
  const bool silent = quiet || options.check || settings.null_device || (!settings.terminal && !progress);
  const auto kind = silent ? mbx::Console::Kind::kQuiet
                           : settings.terminal ? mbx::Console::Kind::kTerminal : mbx::Console::Kind::kStream;
  mbx::RestoreTerminalOnTermination(kind == mbx::Console::Kind::kTerminal ? mbx::kStandardOutput : -1);
  mbx::FdSink sink(mbx::kStandardOutput);
  // The --check lines and the diagnostic name files as the system spells them (UTF-8 on Windows).
  mbx::FdSink report(mbx::kStandardOutput, mbx::FdSink::Text::kLines);
  mbx::FdSink errors(mbx::kStandardError, mbx::FdSink::Text::kLines);
  mbx::Console console(settings, kind, sink);
  mbx::KeyPrompt prompt;
  // The key prompt is for a person watching the screen: never with -q, nor with -k, whose run goes
  // on past its errors and lists them, nor in a console nobody can see (a scheduled task's).
  if (!quiet && !options.keep_going && mbx::IsTerminal(mbx::kStandardInput) &&
      mbx::IsTerminal(mbx::kStandardOutput) && mbx::TerminalIsVisible()) {
    prompt = [] { mbx::WaitForKey(mbx::kStandardInput); };
  }
  options.quiet = quiet;
  // Lines on standard error wait for the end when it is the terminal the screen is drawn on.
  options.hold_lines = kind == mbx::Console::Kind::kTerminal && mbx::IsTerminal(mbx::kStandardError) &&
                       mbx::SameTerminal(mbx::kStandardOutput, mbx::kStandardError);
  options.report = &report;
  options.diagnostics = &errors;
  return mbx::RunOrder(mbx::RealFileSystem(), console, prompt, nullptr, options);
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments as the file system seam spells names (UTF-8 on Windows, whatever the code page).
  const std::vector<std::string> arguments = mbx::CommandLineArguments(argc, argv);
  // Reading the mail (--list, --export) has a command line of its own.
  if (mbx::IsReadCommand(arguments)) return mbx::RunReadCommand(arguments);
  CommandLine line = ReadCommandLine(arguments);
  if (line.shown_text) {
    return line.shown_text[0] == 'h'
               ? PrintAndExit({kUsageLine, mbx::kReadUsage, kUsageEnd, kHelp, mbx::kReadHelp})
               : PrintAndExit({"mbxorder " MBX_VERSION_TEXT "\n"});
  }
  if (!line.refusal.empty()) return Refuse(line.refusal);
  const std::string refused = mbx::AddMailTargets(line.names, &line.options.targets);
  if (!refused.empty()) {
    // "--wait 10" meant as a number: the name after it that names nothing says how to write it.
    for (const std::string& name : line.after_wait) {
      std::string reason;
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          mbx::KindOfPath(name, &reason) == mbx::PathKind::kUnreachable) {
        return Refuse(refused + "; to wait " + name + " seconds, write --wait=" + name);
      }
    }
    return Refuse(refused);
  }
  return RunSort(line.quiet, line.progress, std::move(line.options));
}
