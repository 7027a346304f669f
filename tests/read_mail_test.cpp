// --list, --list --json and --export=mbox as a user runs them: what they write, that they change
// nothing in the mail directory (no byte, no time), the shared lock, the refusal of a mail file
// whose interrupted copy waits, and the arguments they refuse.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

#include "fault_file_system.h"
#include "reading/read_mail.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::DirectoryFiles;
using testing::DirectoryNames;
using testing::Entry;
using testing::Header;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;

const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};
const std::string kMeeting = "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F";  // 会議の件
const std::string kYamada = "\x8E\x52\x93\x63";                   // 山田

// A mail file with text before its first header line and after a 1Ah, a received and a sent
// entry, a Japanese subject and party, odd fields and a byte that is not Shift-JIS.
const std::string kEntries[] = {
    Entry("98/03/17", "08:15:00", kMeeting, {"From the desk", "line"}, "yamada@example"),
    Header("05/01/02", "9:00", kYamada, "Mail") + "\r\nSubject:      Re: x\x80\r\nbody\r\n",
    Entry("98/13/01", "25:00:00", "odd"),
    Entry("E5/01/01", "00:00:00", "none"),
};
const std::string kBefore = "stray text\r\n", kAfter = "\x1A" "after\r\n";

std::string MailText() { return kBefore + kEntries[0] + kEntries[1] + kEntries[2] + kEntries[3] + kAfter; }

// The position of entry n's header line.
std::string Position(int n) {
  std::size_t position = 1 + kBefore.size();
  for (int i = 1; i < n; ++i) position += kEntries[i - 1].size();
  return std::to_string(position);
}

// Every entry of a directory, the directory itself included, with its bytes, access,
// modification and change times; looked at without changing the access times itself.
using Times = std::tuple<std::string, long, long, long, long, long, long>;
std::map<std::string, Times> Snapshot(const std::string& dir) {
  std::map<std::string, Times> files;
  std::vector<std::string> names = {"."};
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME);
  DIR* listing = fdopendir(dir_fd);
  while (const struct dirent* entry = readdir(listing)) {
    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") {
      names.push_back(entry->d_name);
    }
  }
  closedir(listing);
  for (const std::string& name : names) {
    struct stat st {};
    lstat((dir + "/" + name).c_str(), &st);
    std::string bytes;
    if (name != ".") {
      const int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_NOATIME);
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
      close(fd);
    }
    files[name] = {bytes, st.st_atim.tv_sec, st.st_atim.tv_nsec, st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  }
  return files;
}

TEST(List, ShowsEachMailFilesEntriesInFileOrder) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", MailText());
  WriteFile(dir / "two.ml", Entry("99/01/01", "00:00:00", "only", {}, "a@b"));
  const auto result = RunProgram(dir.path(), {"--list"}, kUtf8);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  // 送 and 受; the parties padded to the widest, yamada@example; the raw fields marked "?", a
  // moment the sort carries the fields to marked "*"; the entries only.
  const std::string box =
      "BOX.ML:\n"
      "1 1998-03-17 08:15:00  \xE9\x80\x81 yamada@example \xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\n"
      "2 2005-01-02 09:00:00  \xE5\x8F\x97 \xE5\xB1\xB1\xE7\x94\xB0           Re: x?\n"
      "3 1998-01-02 01:00:00* \xE9\x80\x81                odd\n"
      "4 E5/01/01   00:00:00? \xE9\x80\x81                none\n";
  const std::string two = "two.ml:\n1 1999-01-01 00:00:00  \xE9\x80\x81 a@b only\n";
  // In directory order, with a blank line between the files.
  EXPECT_EQ(result.output, result.output.starts_with("BOX.ML:") ? box + "\n" + two : two + "\n" + box);
}

TEST(List, NamedFilesAndDirectoriesInTheOrderGiven) {
  TempDir top;
  ASSERT_EQ(mkdir((top / "box").c_str(), 0755), 0);
  WriteFile(top / "box/A.ML", Entry("98/01/01", "00:00:00", "a"));
  WriteFile(top / "B.ML", Entry("97/01/01", "00:00:00", "b"));
  const auto result = RunProgram(top.path(), {"--list", "B.ML", "box"}, kUtf8);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            "B.ML:\n1 1997-01-01 00:00:00  \xE9\x80\x81 b\n\nbox/A.ML:\n1 1998-01-01 00:00:00  \xE9\x80\x81 a\n");
  // A directory without a mail file stops as a run stops there; a path that is missing is refused
  // before anything is read.
  ASSERT_EQ(mkdir((top / "empty").c_str(), 0755), 0);
  const auto empty = RunProgram(top.path(), {"--list", "empty"}, kUtf8);
  EXPECT_EQ(empty.status, 64);
  EXPECT_EQ(empty.errors, "mbxorder: empty: no mail file (*.ml) here (error 64)\n");
  const auto missing = RunProgram(top.path(), {"--list", "B.ML", "nothing"}, kUtf8);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "");
}

// A name as the program's lines show it, without the quotes around one holding a blank.
std::string Unquoted(const std::string& name) {
  return name.size() > 1 && name.front() == '\'' && name.back() == '\'' ? name.substr(1, name.size() - 2) : name;
}

// The names before ": " in lines of the form "NAME: ..." (or "mbxorder: NAME: ..."), each once, in
// the order they first come.
std::vector<std::string> NamesOfLines(const std::string& text, const std::string& lead) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(lead)) continue;
    line.erase(0, lead.size());
    const bool quoted = line.starts_with('\'');
    const std::size_t end = quoted ? line.find("': ", 1) + 1 : line.find(": ");
    const std::string name = Unquoted(line.substr(0, end));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

// The headings of a list: its first line and each line after a blank one, without their colon.
std::vector<std::string> ListHeadings(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream lines(list);
  bool heading = true;
  for (std::string line; std::getline(lines, line);) {
    if (heading && line.ends_with(':')) names.push_back(Unquoted(line.substr(0, line.size() - 1)));
    heading = line.empty();
  }
  return names;
}

std::vector<std::string> JsonFiles(const std::string& json) {
  std::vector<std::string> names;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    const std::string lead = "{\"file\":\"";
    if (!line.starts_with(lead)) continue;
    const std::string name = line.substr(lead.size(), line.find('"', lead.size()) - lead.size());
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

// The reading commands read exactly the mail files that a run of the same arguments treats, in
// its order: names with blanks, several dots, Japanese letters and any case of ".ml" among them.
TEST(Reading, ReadsTheMailFilesARunOfTheSameArgumentsTreats) {
  TempDir top;
  ASSERT_EQ(mkdir((top / "sub").c_str(), 0755), 0);
  const std::vector<std::string> names = {"Old Mail.ML", "inbox.2020.ml", "a b.ml", "\xE5\x8F\x97\xE4\xBF\xA1.ml",
                                          "MiXeD.mL", "plain.ml"};
  for (const std::string& name : names) {
    WriteFile(top / name, Entry("98/01/01", "00:00:00", "a"));
    WriteFile(top / ("sub/" + name), Entry("97/01/01", "00:00:00", "b"));
  }
  for (const char* other : {"notes.txt", ".hidden.ml", "mail.ml.bak", "x.mlx"}) WriteFile(top / other, "x");
  // The arguments, and how many mail files they stand for.
  const std::vector<std::pair<std::vector<std::string>, std::size_t>> argument_lists = {
      {{}, names.size()}, {{"sub"}, names.size()}, {{"sub/a b.ml", ".", "sub/MiXeD.mL"}, names.size() + 2}};
  for (const auto& argument_list : argument_lists) {
    // (Named, not bound: the lambda below takes them.)
    const std::vector<std::string>& arguments = argument_list.first;
    const std::size_t count = argument_list.second;
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), arguments.begin(), arguments.end());
    const auto run = RunProgram(top.path(), check, kUtf8);
    ASSERT_EQ(run.status, 1) << run.errors;  // the indexes are missing
    const std::vector<std::string> treated = NamesOfLines(run.output, "");
    ASSERT_EQ(treated.size(), count) << run.output;
    const auto read = [&](std::vector<std::string> command) {
      command.insert(command.end(), arguments.begin(), arguments.end());
      const auto result = RunProgram(top.path(), command, kUtf8);
      EXPECT_EQ(result.status, 0) << result.errors;
      return result;
    };
    const std::string shown = ::testing::PrintToString(arguments);
    EXPECT_EQ(ListHeadings(read({"--list"}).output), treated) << shown;
    EXPECT_EQ(JsonFiles(read({"--list", "--json"}).output), treated) << shown;
    EXPECT_EQ(NamesOfLines(read({"--export=mbox"}).errors, "mbxorder: "), treated) << shown;
  }
}

// The reading commands name a mail file in their lines as a run names it: quoted when the name
// holds a blank or a control character, so that no name writes to the terminal.
TEST(Reading, NamesFilesInItsLinesAsARunDoes) {
  TempDir dir;
  const std::string name = "esc\x1B[2J.ml", quoted = "'esc'$'\\033''[2J.ml'";
  WriteFile(dir / name, Entry("98/01/01", "00:00:00", "a"));
  WriteFile(dir / "a b.ml", Entry("98/01/01", "00:00:00", "a"));
  const int fd = open((dir / name).c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::string locked = "mbxorder: " + quoted + ": locked by another process; ";
  EXPECT_EQ(RunProgram(dir.path(), {"-q", name}, kUtf8).errors, locked + "the next run tries again (error 70)\n");
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--list", name}, {"--export=mbox", name}}) {
    const auto result = RunProgram(dir.path(), arguments, kUtf8);
    EXPECT_EQ(result.status, 70) << arguments[0];
    EXPECT_EQ(result.errors, locked + "try again when it is done (error 70)\n") << arguments[0];
  }
  close(fd);
  const auto counted = RunProgram(dir.path(), {"--export=mbox", "-v", "a b.ml"}, kUtf8);
  EXPECT_EQ(counted.errors,
            "mbxorder: 'a b.ml': entry 1 at position 1: 0 bytes not Shift-JIS\n"
            "mbxorder: 'a b.ml': 1 message; 0 bytes not Shift-JIS (each became U+FFFD); 0 bytes outside every entry "
            "(not exported)\n");
}

// What a run refuses or stops at, the reading commands refuse or stop at alike, in the same words:
// a file that is no mail file, a missing path, a directory without a mail file.
TEST(Reading, RefusesWhatARunRefusesInItsWords) {
  TempDir top;
  WriteFile(top / "notes.txt", "not mail");
  ASSERT_EQ(mkdir((top / "empty dir").c_str(), 0755), 0);
  for (const char* path : {"notes.txt", "missing.ml", "empty dir"}) {
    const auto run = RunProgram(top.path(), {"-q", path}, kUtf8);
    ASSERT_NE(run.status, 0) << path;
    for (const std::vector<std::string>& command : {std::vector<std::string>{"--list"}, {"--list", "--json"},
                                                    {"--export=mbox"}}) {
      std::vector<std::string> arguments = command;
      arguments.push_back(path);
      const auto read = RunProgram(top.path(), arguments, kUtf8);
      EXPECT_EQ(read.status, run.status) << path << " " << command.back();
      EXPECT_EQ(read.errors, run.errors) << path << " " << command.back();
      EXPECT_EQ(read.output, "") << path << " " << command.back();
    }
  }
}

TEST(List, JsonLinesInUtf8WhateverTheLocale) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", MailText());
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    const auto result = RunProgram(dir.path(), {"--list", "--json", "BOX.ML"}, {locale});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              R"({"file":"BOX.ML","n":1,"position":)" + Position(1) + R"(,"date":"1998-03-17","time":"08:15:00","received":false,)"
              R"("party":"yamada@example","subject":"会議の件","date_text":"98/03/17","time_text":"08:15:00"})"
              "\n"
              R"({"file":"BOX.ML","n":2,"position":)" + Position(2) + R"(,"date":"2005-01-02","time":"09:00:00","received":true,)"
              "\"party\":\"山田\",\"subject\":\"Re: x\xEF\xBF\xBD\",\"date_text\":\"05/01/02\",\"time_text\":\"9:00    \"}\n"
              R"({"file":"BOX.ML","n":3,"position":)" + Position(3) + R"(,"date":"1998-01-02","time":"01:00:00","received":false,)"
              R"("party":"","subject":"odd","date_text":"98/13/01","time_text":"25:00:00"})"
              "\n"
              R"({"file":"BOX.ML","n":4,"position":)" + Position(4) + R"(,"date":null,"time":null,"received":false,)"
              R"("party":"","subject":"none","date_text":"E5/01/01","time_text":"00:00:00"})"
              "\n")
        << locale;
  }
}

// The subject is cut to the terminal's width on a terminal, and never cut otherwise.
TEST(List, OnATerminalTheSubjectIsCutToItsWidth) {
  TempDir dir;
  const std::string subject(60, 's');
  WriteFile(dir / "BOX.ML", Entry("98/01/01", "00:00:00", subject, {}, "a"));
  int master = -1;
  struct winsize size = {25, 50, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(MBXORDER_BINARY, MBXORDER_BINARY, "--list", static_cast<char*>(nullptr));
    _exit(121);
  }
  ASSERT_GT(pid, 0);
  std::string shown;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 28 columns before the subject, so 22 of it fit a line of 50 (the terminal makes LF CR LF).
  EXPECT_EQ(shown, "BOX.ML:\r\n1 1998-01-01 00:00:00  \xE9\x80\x81 a " + subject.substr(0, 22) + "\r\n");
  const auto piped = RunProgram(dir.path(), {"--list"}, kUtf8);
  EXPECT_NE(piped.output.find(subject + "\n"), std::string::npos);
}

TEST(Export, WritesOneMessagePerEntryAndCountsWhatItCouldNotConvert) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", MailText());
  const auto result = RunProgram(dir.path(), {"--export=mbox", "--me=me@example.org", "--zone=+0100"}, kUtf8);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors,
            "mbxorder: BOX.ML: 4 messages; 1 byte not Shift-JIS (each became U+FFFD); 20 bytes outside every "
            "entry (not exported)\n");
  const std::string& mbox = result.output;
  EXPECT_TRUE(mbox.starts_with("From me@example.org Tue Mar 17 08:15:00 1998\nFrom: <me@example.org>\n"
                               "To: \"yamada@example\" <yamada@example>\nDate: Tue, 17 Mar 1998 08:15:00 +0100\n"))
      << mbox;
  EXPECT_NE(mbox.find("quoted-printable\n\n=46rom the desk\nline\n\nFrom "), std::string::npos) << mbox;
  EXPECT_NE(mbox.find("\nX-Mbxorder-Date: 98/13/01 25:00:00\n"), std::string::npos);
  EXPECT_NE(mbox.find("\nDate: Mon, 1 Jan 1900 00:00:00 +0100\nSubject: none\nX-Mbxorder-Date: E5/01/01 00:00:00\n"),
            std::string::npos);
  std::size_t messages = 0;
  for (std::size_t at = 0; (at = mbox.find("\nFrom ", at)) != std::string::npos; ++at) ++messages;
  EXPECT_EQ(messages + 1, 4u);

  // With -v each entry's count, with -q none; -o FILE gets the same bytes.
  TempDir out;
  const auto verbose = RunProgram(dir.path(), {"--export=mbox", "-v", "-o", out / "box.mbox", "BOX.ML"}, kUtf8);
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.output, "");
  EXPECT_EQ(verbose.errors,
            "mbxorder: BOX.ML: entry 1 at position " + Position(1) + ": 0 bytes not Shift-JIS\n"
            "mbxorder: BOX.ML: entry 2 at position " + Position(2) + ": 1 byte not Shift-JIS\n"
            "mbxorder: BOX.ML: entry 3 at position " + Position(3) + ": 0 bytes not Shift-JIS\n"
            "mbxorder: BOX.ML: entry 4 at position " + Position(4) + ": 0 bytes not Shift-JIS\n"
            "mbxorder: BOX.ML: 4 messages; 1 byte not Shift-JIS (each became U+FFFD); 20 bytes outside every entry "
            "(not exported)\n");
  const auto quiet = RunProgram(dir.path(), {"--export=mbox", "-q", "BOX.ML"}, kUtf8);
  EXPECT_EQ(quiet.errors, "");
  EXPECT_EQ(ReadFile(out / "box.mbox"), quiet.output);
  EXPECT_EQ(testing::StatOf(out / "box.mbox").st_mode & 0777, 0600u);
  // An existing file is never overwritten.
  const auto again = RunProgram(dir.path(), {"--export=mbox", "-o", out / "box.mbox", "BOX.ML"}, kUtf8);
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(ReadFile(out / "box.mbox"), quiet.output);
}

// Each message's subject and Message-ID, in the order of the mbox.
std::vector<std::pair<std::string, std::string>> SubjectsAndIds(const std::string& mbox) {
  std::vector<std::pair<std::string, std::string>> messages;
  for (std::size_t at = 0; (at = mbox.find("\nSubject: ", at)) != std::string::npos; ++at) {
    const std::size_t id = mbox.find("\nMessage-ID: ", at);
    messages.emplace_back(mbox.substr(at + 10, mbox.find('\n', at + 1) - at - 10),
                          mbox.substr(id + 13, mbox.find('\n', id + 1) - id - 13));
  }
  return messages;
}

// A message keeps its Message-ID when a run sorts its mail file, in a copy of the file, and when
// a run gives its text CR LF lines; entries with the same bytes get IDs of their own.
TEST(Export, MessageIdsStayWhenARunSortsOrNormalisesTheFile) {
  TempDir dir, copy;
  const std::string twin = Entry("97/01/01", "00:00:00", "twin", {"same"});
  WriteFile(dir / "BOX.ML", Entry("99/01/01", "00:00:00", "late") + twin + Entry("98/01/01", "00:00:00", "early") + twin +
                                Header("96/01/01", "00:00:00") + "\r\nSubject:      last\r\nno line end");
  const auto before = RunProgram(dir.path(), {"--export=mbox", "-q"}, kUtf8);
  ASSERT_EQ(before.status, 0);
  auto ids = SubjectsAndIds(before.output);
  ASSERT_EQ(ids.size(), 5u) << before.output;
  EXPECT_EQ(ids[1].second.substr(0, 17) + ".2@mbxorder.invalid>", ids[3].second);
  std::vector<std::string> distinct;
  for (const auto& [subject, id] : ids) {
    EXPECT_TRUE(id.starts_with("<") && id.ends_with("@mbxorder.invalid>")) << id;
    distinct.push_back(id);
  }
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  WriteFile(copy / "Other Name.ml", ReadFile(dir / "BOX.ML"));
  EXPECT_EQ(SubjectsAndIds(RunProgram(copy.path(), {"--export=mbox", "-q"}, kUtf8).output), ids);

  ASSERT_EQ(RunProgram(dir.path(), {"-q"}).status, 0);
  const auto after = RunProgram(dir.path(), {"--export=mbox", "-q"}, kUtf8);
  ASSERT_TRUE(ReadFile(dir / "BOX.ML").starts_with(Header("96/01/01", "00:00:00"))) << "the run did not sort";
  auto sorted = SubjectsAndIds(after.output);
  std::sort(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ids);
}

TEST(Export, AnEntryWithLfEndsOrNulsHasTheIdOfItsNormalisedText) {
  const std::string header = Header("98/01/01", "00:00:00");
  const struct {
    std::string raw, normalised;
  } cases[] = {
      {header + "\r\nSub\0ject\r\nbo\0\0dy\r\n"s, header + "\r\nSubject\r\nbody\r\n"},
      {header + "\r\nSubject\r\nlast line\n", header + "\r\nSubject\r\nlast line\r\n"},
      {header + "\r\nSubject\r\nlast line\n\r\n", header + "\r\nSubject\r\nlast line\r\n"},
      {header, header + "\r\n\r\n"},
      {header + "\n", header + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    TempDir raw, normalised;
    WriteFile(raw / "BOX.ML", c.raw);
    WriteFile(normalised / "BOX.ML", c.normalised);
    const auto id = SubjectsAndIds(RunProgram(raw.path(), {"--export=mbox", "-q"}, kUtf8).output);
    ASSERT_EQ(id.size(), 1u) << c.raw;
    EXPECT_EQ(SubjectsAndIds(RunProgram(normalised.path(), {"--export=mbox", "-q"}, kUtf8).output), id) << c.raw;
    // The run writes the same text, and the ID stays.
    ASSERT_EQ(RunProgram(raw.path(), {"-q"}).status, 0);
    EXPECT_EQ(ReadFile(raw / "BOX.ML"), c.normalised);
    EXPECT_EQ(SubjectsAndIds(RunProgram(raw.path(), {"--export=mbox", "-q"}, kUtf8).output), id) << c.raw;
  }
}

TEST(Reading, LeavesTheMailDirectoryAsItWasByteForByteAndTimeForTime) {
  TempDir dir, out, sorted;
  WriteFile(dir / "BOX.ML", MailText());
  // A mail file with its indexes, made by a run elsewhere.
  WriteFile(sorted / "SORTED.ML", Entry("90/01/01", "00:00:00", "a") + Entry("99/01/01", "00:00:00", "b"));
  ASSERT_EQ(RunProgram(sorted.path(), {"-q"}).status, 0);
  for (const std::string& name : DirectoryNames(sorted.path())) WriteFile(dir / name, ReadFile(sorted / name));
  ASSERT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"BOX.ML", "SORTED.ML", "SORTED.t$$", "SORTED.v$$"}));
  // Times long past, so that any change to them shows.
  for (const std::string& name : {std::string("BOX.ML"), std::string("SORTED.ML"), std::string(".")}) {
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }
  const auto before = Snapshot(dir.path());
  const std::vector<std::vector<std::string>> commands = {
      {"--list"}, {"--list", "--json"}, {"--list", "BOX.ML"}, {"--export=mbox"},
      {"--export=mbox", "-o", out / "all.mbox", "."}, {"--export=mbox", "-v", dir / "SORTED.ML"},
      {"--export=html", "-o", out / "html"},
  };
  for (const auto& arguments : commands) {
    const auto result = RunProgram(dir.path(), arguments, kUtf8);
    EXPECT_EQ(result.status, 0) << arguments[0] << " " << result.errors;
    EXPECT_NE(result.output.empty(), std::find(arguments.begin(), arguments.end(), "-o") == arguments.end());
    EXPECT_TRUE(Snapshot(dir.path()) == before) << arguments.back() << ": the directory changed";
  }
  EXPECT_TRUE(testing::Exists(out / "all.mbox"));
  EXPECT_TRUE(testing::Exists(out / "html/BOX/4.html"));
}

TEST(Reading, TakesTheLockSharedAndNeverReadsAnInterruptedCopy) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", Entry("98/01/01", "00:00:00", "a"));
  // Another reader, or a check, holding the lock shared reads alongside.
  const int fd = open((dir / "BOX.ML").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_EQ(RunProgram(dir.path(), {"--list"}, kUtf8).status, 0);
  // A run holding it keeps every reader out.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  TempDir html;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--list"}, {"--list", "--json"},
                                                    {"--export=mbox"}, {"--export=html", "-o", html / "out"}}) {
    const auto result = RunProgram(dir.path(), arguments, kUtf8);
    EXPECT_EQ(result.status, 70) << arguments.back();
    EXPECT_EQ(result.output, "") << arguments.back();
    EXPECT_EQ(result.errors, "mbxorder: BOX.ML: locked by another process; try again when it is done (error 70)\n");
  }
  close(fd);

  // With --wait, a run's lock is waited for up to the time given.
  const struct {
    std::vector<std::string> arguments;
    bool released;  // after half a second
    int status;
    double at_least_s, below_s;
  } waits[] = {
      {{"--list", "--wait=10"}, true, 0, 0.4, 8.0},
      {{"--export=mbox", "--wait=1"}, false, 70, 0.9, 5.0},
  };
  for (const auto& w : waits) {
    const int held = open((dir / "BOX.ML").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::thread release;
    if (w.released) {
      release = std::thread([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        close(held);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const auto result = RunProgram(dir.path(), w.arguments, kUtf8);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (release.joinable()) {
      release.join();
    } else {
      close(held);
    }
    EXPECT_EQ(result.status, w.status) << w.arguments[1];
    EXPECT_GE(seconds, w.at_least_s) << w.arguments[1];
    EXPECT_LT(seconds, w.below_s) << w.arguments[1];
  }
  // A redo file waiting: the copy into the mail file may be half done, and only a run settles it.
  WriteFile(dir / "BOX.ml=", "the sorted text and its trailer");
  TempDir out;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--list"}, {"--list", "--json"},
                                                    {"--export=mbox", "-o", out / "box.mbox"},
                                                    {"--export=html", "-o", out / "html"}}) {
    const auto result = RunProgram(dir.path(), arguments, kUtf8);
    EXPECT_EQ(result.status, 70) << arguments[0];
    EXPECT_EQ(result.output, "") << arguments[0];
    EXPECT_EQ(result.errors,
              "mbxorder: BOX.ML: BOX.ml= holds the sorted text of an interrupted run; run mbxorder on it first, "
              "which finishes the copy (error 70)\n");
  }
  // The export's own file, begun for nothing, is gone, and so is the folder of the pages.
  EXPECT_FALSE(testing::Exists(out / "box.mbox"));
  EXPECT_FALSE(testing::Exists(out / "html"));
  EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"BOX.ML", "BOX.ml="}));
}

TEST(Reading, AFullDiskOrAClosedOutputIsAFatalError) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += Entry("98/01/01", "00:00:00", "subject " + std::to_string(i));
  WriteFile(dir / "BOX.ML", text);
  for (const char* command : {"--list", "--export=mbox -q"}) {
    const std::string shell = "cd '" + dir.path() + "' && '" + MBXORDER_BINARY + "' " + command +
                              " > /dev/full 2> '" + dir.path() + "/../mbxerr." + std::to_string(getpid()) + "'";
    const int wait_status = std::system(shell.c_str());
    const std::string errors_path = dir.path() + "/../mbxerr." + std::to_string(getpid());
    EXPECT_EQ(WEXITSTATUS(wait_status), 61) << command;
    EXPECT_EQ(ReadFile(errors_path),
              "mbxorder: BOX.ML: cannot write to standard output: No space left on device (error 61)\n")
        << command;
    unlink(errors_path.c_str());
  }
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"BOX.ML"});
}

TEST(Reading, RefusesArgumentsThatDoNotGoTogether) {
  TempDir dir, out;
  WriteFile(dir / "BOX.ML", Entry("98/01/01", "00:00:00", "a"));
  WriteFile(out / "taken.mbox", "mine");
  const std::vector<std::vector<std::string>> cases = {
      {"--json"},
      {"--list", "--export=mbox"},
      {"--export=mh"},
      {"--export"},
      {"--list", "-o", out / "x"},
      {"--list", "-v"},
      {"--export=mbox", "--zone=0900"},
      {"--export=mbox", "--zone=+2400"},
      {"--export=mbox", "--me=me"},
      {"--export=mbox", "--me=a b@c"},
      {"--export=mbox", "-o"},
      {"--export=mbox", "-o", out / "taken.mbox"},
      {"--export=mbox", "-v", "-q"},
      {"--export=html"},
      {"--export=html", "-o", "-"},
      {"--export=html", "--zone=+0900", "-o", out / "pages"},
      {"--export=html", "--me=a@b.example", "-o", out / "pages"},
      {"--export=html", "-o", out / "taken.mbox"},
      {"--list", "--check"},
      {"--list", "no-such-file"},
      {"--list", "--help"},
  };
  const auto before = Snapshot(dir.path());
  for (const auto& arguments : cases) {
    const auto result = RunProgram(dir.path(), arguments, kUtf8);
    EXPECT_EQ(result.status, 2) << arguments.back();
    EXPECT_EQ(result.output, "") << arguments.back();
    EXPECT_NE(result.errors.find("Try 'mbxorder --help'."), std::string::npos) << arguments.back();
  }
  EXPECT_TRUE(Snapshot(dir.path()) == before);
  EXPECT_EQ(ReadFile(out / "taken.mbox"), "mine");
  EXPECT_EQ(DirectoryNames(out.path()), std::vector<std::string>{"taken.mbox"});
  // After "--" everything is a path, and an option after a path is still an option.
  const auto after_dashes = RunProgram(dir.path(), {"--list", "--", "--json"}, kUtf8);
  EXPECT_EQ(after_dashes.status, 2);
  EXPECT_NE(after_dashes.errors.find("--json: No such file or directory"), std::string::npos) << after_dashes.errors;
  EXPECT_EQ(RunProgram(dir.path(), {"BOX.ML", "--list"}, kUtf8).status, 0);
  // -o without a reading command says what it goes with.
  const auto run_with_o = RunProgram(dir.path(), {"-o", out / "y"}, kUtf8);
  EXPECT_EQ(run_with_o.status, 2);
  EXPECT_EQ(run_with_o.errors, "mbxorder: -o goes with --export=mbox, --export=maildir or --export=html\nTry 'mbxorder --help'.\n");
}

// "-o -" is standard output; an output that cannot be made is named in the line, not a mail file.
TEST(Export, DashIsStandardOutputAndAnOutputThatCannotBeMadeIsNamed) {
  TempDir dir, out;
  WriteFile(dir / "BOX.ML", Entry("98/01/01", "00:00:00", "a"));
  const auto to_stdout = RunProgram(dir.path(), {"--export=mbox", "-q", "-o", "-"}, kUtf8);
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.errors;
  EXPECT_EQ(to_stdout.output, RunProgram(dir.path(), {"--export=mbox", "-q"}, kUtf8).output);
  EXPECT_FALSE(testing::Exists(dir / "-"));
  const std::string unreachable = out / "no such folder/box.mbox";
  const auto failed = RunProgram(dir.path(), {"--export=mbox", "-o", unreachable, "."}, kUtf8);
  EXPECT_NE(failed.status, 0);
  EXPECT_TRUE(failed.errors.starts_with("mbxorder: cannot create")) << failed.errors;
  EXPECT_EQ(failed.errors.find("BOX.ML"), std::string::npos) << failed.errors;
}

// Every file and directory below `dir`, by its path from there: a directory's as "DIR/", a
// file's with its bytes and modification time.
std::map<std::string, std::pair<std::string, long>> Tree(const std::string& dir) {
  std::map<std::string, std::pair<std::string, long>> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = std::filesystem::relative(entry.path(), dir).string();
    if (entry.is_directory()) {
      tree[path + "/"] = {};
    } else {
      tree[path] = {ReadFile(entry.path().string()), testing::StatOf(entry.path().string()).st_mtim.tv_sec};
    }
  }
  return tree;
}

// Three mail files, two with one base in other cases and directories.
struct TwoDirectories {
  TempDir one, two;
  TwoDirectories() {
    WriteFile(one / "Inbox.ML", Entry("98/03/17", "08:15:00", "first") + Entry("98/03/18", "09:00:00", "second"));
    WriteFile(one / "sent.ml", Entry("98/01/05", "9:00", "sent"));
    WriteFile(two / "INBOX.ml", Entry("99/01/01", "00:00:00", "other"));
  }
};

TEST(Export, IntoAFolderOneMboxPerMailFileNamedAfterItsBase) {
  TwoDirectories mail;
  TempDir out;
  const std::string empty = out / "empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  // A new folder named with a slash at its end, or an existing empty directory.
  for (const std::string& folder : {out / "new/", empty}) {
    const auto result = RunProgram(mail.one.path(), {"--export=mbox", "-q", "-o", folder, ".", mail.two.path()}, kUtf8);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "");
    // In the order the files are read: the second base that is the same but for case gets -2.
    EXPECT_EQ(DirectoryFiles(folder),
              (std::map<std::string, std::string>{
                  {"Inbox.mbox", RunProgram(mail.one.path(), {"--export=mbox", "-q", "./Inbox.ML"}, kUtf8).output},
                  {"sent.mbox", RunProgram(mail.one.path(), {"--export=mbox", "-q", "./sent.ml"}, kUtf8).output},
                  {"INBOX-2.mbox", RunProgram(mail.one.path(), {"--export=mbox", "-q", mail.two / "INBOX.ml"}, kUtf8).output},
              }))
        << folder;
  }
  EXPECT_EQ(testing::StatOf(out / "new").st_mode & 0777, 0700u);
  // Without a slash a name that does not exist is one mbox, as before; relative to the working
  // directory, never to a mail file's.
  ASSERT_EQ(RunProgram(out.path(), {"--export=mbox", "-q", "-o", "all.mbox", mail.one.path()}, kUtf8).status, 0);
  EXPECT_EQ(ReadFile(out / "all.mbox"), RunProgram(mail.one.path(), {"--export=mbox", "-q", mail.one.path()}, kUtf8).output);
  EXPECT_EQ(DirectoryNames(mail.one.path()), (std::vector<std::string>{"Inbox.ML", "sent.ml"}));
}

TEST(Export, AFolderThatIsNeitherNewNorEmptyIsRefusedBeforeAnythingIsWritten) {
  TwoDirectories mail;
  TempDir out;
  ASSERT_EQ(mkdir((out / "full").c_str(), 0700), 0);
  WriteFile(out / "full/taken", "mine");
  WriteFile(out / "file", "mine");
  const std::vector<std::vector<std::string>> cases = {
      {"--export=mbox", "-o", out / "full"},       {"--export=mbox", "-o", out / "full/"},
      {"--export=mbox", "-o", out / "file/"},      {"--export=mbox", "-o", out / "file"},
      {"--export=maildir", "-o", out / "full"},    {"--export=maildir", "-o", out / "file"},
      {"--export=maildir"},                        {"--export=maildir", "-o", "-"},
      {"--export=maildir", "-o", out / "full/"},
      {"--export=html", "-o", out / "full"},       {"--export=html", "-o", out / "file"},
  };
  const auto before = Tree(out.path());
  for (const auto& arguments : cases) {
    const auto result = RunProgram(mail.one.path(), arguments, kUtf8);
    EXPECT_EQ(result.status, 2) << arguments.back();
    EXPECT_EQ(result.output, "") << arguments.back();
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 2) << result.errors;
    EXPECT_TRUE(result.errors.ends_with("\nTry 'mbxorder --help'.\n")) << result.errors;
    EXPECT_TRUE(Tree(out.path()) == before) << arguments.back();
  }
  EXPECT_EQ(DirectoryNames(mail.one.path()), (std::vector<std::string>{"Inbox.ML", "sent.ml"}));
}

// A failed export leaves no trace: a folder it made goes, an empty one given stays empty.
TEST(Export, AnExportThatFailsRemovesEveryFileAndFolderItMade) {
  TwoDirectories mail;
  TempDir out;
  const std::string empty = out / "empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  // The last mail file is held by a run: the export stops with 70 after writing the others.
  const int held = open((mail.two / "INBOX.ml").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (const std::string format : {"--export=mbox", "--export=maildir", "--export=html"}) {
    for (const std::string& folder : {out / "new/", empty}) {
      const auto result = RunProgram(mail.one.path(), {format, "-q", "-o", folder, ".", mail.two.path()}, kUtf8);
      EXPECT_EQ(result.status, 70) << format << " " << folder;
      EXPECT_TRUE(result.errors.ends_with("INBOX.ml: locked by another process; try again when it is done (error 70)\n")) << result.errors;
    }
    EXPECT_EQ(DirectoryNames(out.path()), std::vector<std::string>{"empty"}) << format;
    EXPECT_EQ(DirectoryNames(empty), std::vector<std::string>{}) << format;
  }
  close(held);
}

// An export into the folder `folder` (to be made) of the mail files and directories `paths`, quiet,
// as ReadMail takes it, with its output and diagnostics kept.
struct FolderExport {
  FolderExport(ReadOptions::Format format, const std::string& folder, const std::vector<std::string>& paths) {
    options.format = format;
    options.output = options.output_shown = folder;
    options.output_folder = true;
    options.quiet = true;
    EXPECT_EQ(AddMailTargets(paths, &options.targets), "");
    surroundings.output = &output;
    surroundings.diagnostics = &errors;
    surroundings.name_charset = "UTF-8";
  }
  ReadOptions options;
  testing::StringSink output, errors;
  ReadSurroundings surroundings;
};

// Whatever step fails, in the run itself rather than before it: a folder, a message file in tmp/,
// its date, its rename into cur/, the sync of a folder; the export ends with the failure's number
// and what it made is gone.
TEST(Export, AFailureAtAnyStepOfAFolderExportLeavesNothingBehind) {
  TwoDirectories mail;
  TempDir out;
  const struct {
    ReadOptions::Format format;
    const char *operation, *fragment;
    int nth;
  } faults[] = {
      {ReadOptions::Format::kMaildir, "MakeDirectory", "cur", 2},
      {ReadOptions::Format::kMaildir, "Open", "tmp", 3},
      {ReadOptions::Format::kMaildir, "Append", "tmp", 2},
      {ReadOptions::Format::kMaildir, "SetModifiedTime", "tmp", 2},
      {ReadOptions::Format::kMaildir, "Rename", "tmp", 3},
      {ReadOptions::Format::kMaildir, "SyncDirectory", "cur", 2},
      {ReadOptions::Format::kMbox, "Open", ".mbox", 2},
      {ReadOptions::Format::kMbox, "Append", ".mbox", 3},
      {ReadOptions::Format::kMbox, "SyncDirectory", "folder", 1},
      {ReadOptions::Format::kHtml, "Open", "style.css", 1},
      {ReadOptions::Format::kHtml, "Open", "text.js", 3},
      {ReadOptions::Format::kHtml, "Append", "text.js", 2},
      {ReadOptions::Format::kHtml, "MakeDirectory", "folder/", 2},
      {ReadOptions::Format::kHtml, "Open", "folder/index.html", 1},
      {ReadOptions::Format::kHtml, "Open", "rows.js", 2},
      {ReadOptions::Format::kHtml, "Append", "2.html", 1},
      {ReadOptions::Format::kHtml, "Close", "sent/1.html", 1},
      {ReadOptions::Format::kHtml, "SyncDirectory", "Inbox", 1},
      {ReadOptions::Format::kHtml, "SyncDirectory", "folder", 4},
  };
  for (const auto& fault : faults) {
    FolderExport exported(fault.format, out / "folder", {mail.one.path(), mail.two.path()});
    const ReadOptions& options = exported.options;
    const ReadSurroundings& surroundings = exported.surroundings;
    const std::string& errors = exported.errors.text;
    testing::FaultFileSystem fs;
    fs.FailOn(fault.operation, fault.fragment, EIO, fault.nth);
    EXPECT_EQ(ReadMail(fs, options, surroundings), 57) << fault.operation << " " << fault.nth << ": " << errors;
    EXPECT_NE(errors.find("Input/output error"), std::string::npos) << errors;
    EXPECT_EQ(DirectoryNames(out.path()), std::vector<std::string>{}) << fault.operation << " " << fault.nth;
    // Without the fault the same export succeeds: each fault was met in the middle of it.
    if (&fault == &faults[0]) {
      testing::FaultFileSystem sound;
      ASSERT_EQ(ReadMail(sound, options, surroundings), 0);
      ASSERT_EQ(DirectoryNames(out / "folder"), (std::vector<std::string>{"INBOX-2", "Inbox", "sent"}));
      std::filesystem::remove_all(out / "folder");
    }
  }
}

TEST(Export, AMaildirPerMailFileWithOneFileInCurPerMessage) {
  TwoDirectories mail;
  TempDir out;
  const auto result = RunProgram(mail.one.path(), {"--export=maildir", "-o", out / "mail", ".", mail.two.path()}, kUtf8);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("mbxorder: ./Inbox.ML: 2 messages;"), std::string::npos) << result.errors;
  const auto tree = Tree(out / "mail");
  std::vector<std::string> paths;
  for (const auto& [path, file] : tree) paths.push_back(path);
  // Each message: SECONDS.HASH:2,S, its bytes those of its mbox message without the separator
  // line and the blank line after it, its modification time its date.
  const std::string mbox = RunProgram(mail.one.path(), {"--export=mbox", "-q", "./Inbox.ML"}, kUtf8).output;
  const auto ids = SubjectsAndIds(mbox);
  ASSERT_EQ(ids.size(), 2u);
  const std::string first = "890090100." + ids[0].second.substr(1, 16) + ":2,S";
  const std::string second = "890179200." + ids[1].second.substr(1, 16) + ":2,S";
  EXPECT_EQ(paths[0], "INBOX-2/") << ::testing::PrintToString(paths);
  ASSERT_EQ(paths.size(), 16u) << ::testing::PrintToString(paths);
  const std::vector<std::string> inbox(paths.begin() + 5, paths.begin() + 11);
  EXPECT_EQ(inbox, (std::vector<std::string>{"Inbox/", "Inbox/cur/", "Inbox/cur/" + first, "Inbox/cur/" + second,
                                             "Inbox/new/", "Inbox/tmp/"}));
  const std::size_t split = mbox.find("\n\nFrom ") + 2;
  const std::string one = mbox.substr(0, split), two = mbox.substr(split);
  EXPECT_EQ(tree.at("Inbox/cur/" + first).first, one.substr(one.find('\n') + 1, one.size() - one.find('\n') - 2));
  EXPECT_EQ(tree.at("Inbox/cur/" + second).first, two.substr(two.find('\n') + 1, two.size() - two.find('\n') - 2));
  EXPECT_EQ(tree.at("Inbox/cur/" + first).second, 890090100);
  EXPECT_EQ(tree.at("Inbox/cur/" + second).second, 890179200);
  EXPECT_EQ(testing::StatOf(out / ("mail/Inbox/cur/" + first)).st_mode & 0777, 0600u);
  // Two exports of the same files are the same bytes, names and times.
  ASSERT_EQ(RunProgram(mail.one.path(), {"--export=maildir", "-q", "-o", out / "again", ".", mail.two.path()}, kUtf8).status, 0);
  EXPECT_TRUE(Tree(out / "again") == tree);
}

// The pages of every mail file in one folder per mail file, named as the Maildirs are; one
// stylesheet and one script at the top; the same bytes from two exports of the same files.
TEST(Export, HtmlPagesPerMailFileInFoldersNamedAsTheMaildirs) {
  TwoDirectories mail;
  TempDir out;
  WriteFile(mail.two / "index.html.ml", Entry("99/01/02", "00:00:00", "an unlucky name"));
  const auto result = RunProgram(mail.one.path(), {"--export=html", "-o", out / "html", ".", mail.two.path()}, kUtf8);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("mbxorder: ./Inbox.ML: 2 messages; 0 bytes not Shift-JIS (each became U+FFFD); 0 bytes "
                               "outside every entry (not exported)\n"),
            std::string::npos)
      << result.errors;
  const auto tree = Tree(out / "html");
  std::vector<std::string> paths;
  for (const auto& [path, file] : tree) paths.push_back(path);
  // (Folders named after the bases as the Maildirs are, index.html.ml's not the top page's name.)
  std::vector<std::string> expected = {"index.html", "script.js", "style.css"};
  for (const auto& [folder, messages] : std::vector<std::pair<std::string, int>>{
           {"Inbox", 2}, {"sent", 1}, {"INBOX-2", 1}, {"index.html-2", 1}}) {
    expected.push_back(folder + "/");
    for (int n = 1; n <= messages; ++n) expected.push_back(folder + "/" + std::to_string(n) + ".html");
    for (const char* file : {"index.html", "rows.js", "text.js"}) expected.push_back(folder + "/" + file);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  const std::string top = tree.at("index.html").first;
  for (const char* link : {"<a href=\"Inbox/index.html\">./Inbox.ML</a>", "<a href=\"sent/index.html\">./sent.ml</a>",
                           "<a href=\"INBOX-2/index.html\">", "<a href=\"index.html-2/index.html\">"}) {
    EXPECT_NE(top.find(link), std::string::npos) << link << "\n" << top;
  }
  EXPECT_NE(tree.at("Inbox/2.html").first.find("<h1>second</h1>"), std::string::npos);
  EXPECT_EQ(testing::StatOf(out / "html").st_mode & 0777, 0700u);
  EXPECT_EQ(testing::StatOf(out / "html/Inbox").st_mode & 0777, 0700u);
  EXPECT_EQ(testing::StatOf(out / "html/Inbox/1.html").st_mode & 0777, 0600u);
  // -q tells nothing; the same files give the same pages.
  const auto again = RunProgram(mail.one.path(), {"--export=html", "-q", "-o", out / "again", ".", mail.two.path()}, kUtf8);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.errors, "");
  std::map<std::string, std::string> first, second;
  for (const auto& [path, file] : tree) first[path] = file.first;
  for (const auto& [path, file] : Tree(out / "again")) second[path] = file.first;
  EXPECT_TRUE(first == second);
}

// 1,234 messages: three list pages of 500, 500 and 234 rows; every row in rows.js.
TEST(Export, HtmlListPagesHoldAtMost500Rows) {
  TempDir dir, out;
  std::string text;
  for (int i = 1; i <= 1234; ++i) text += Entry("98/01/01", "00:00:00", "subject " + std::to_string(i));
  WriteFile(dir / "BOX.ML", text);
  ASSERT_EQ(RunProgram(dir.path(), {"--export=html", "-q", "-o", out / "html"}, kUtf8).status, 0);
  const auto rows = [](const std::string& page) {
    std::size_t n = 0;
    for (std::size_t at = page.find("<tr id=\"m"); at != std::string::npos; at = page.find("<tr id=\"m", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(rows(ReadFile(out / "html/BOX/index.html")), 500u);
  EXPECT_EQ(rows(ReadFile(out / "html/BOX/page-2.html")), 500u);
  EXPECT_EQ(rows(ReadFile(out / "html/BOX/page-3.html")), 234u);
  EXPECT_NE(ReadFile(out / "html/BOX/page-3.html").find("<tr id=\"m1234\">"), std::string::npos);
  EXPECT_FALSE(testing::Exists(out / "html/BOX/page-4.html"));
  EXPECT_TRUE(testing::Exists(out / "html/BOX/1234.html"));
  const std::string all = ReadFile(out / "html/BOX/rows.js");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1236);  // the rows and two lines around them
  EXPECT_NE(all.find("[1234,\"1998-01-01 00:00:00\",\"1998-01-01 00:00:00\",0,\"\",\"subject 1234\"],"), std::string::npos);
}

// The search text of each message is its body's first 4,096 bytes of UTF-8, cut before a whole
// character; a short body is there whole.
TEST(Export, HtmlSearchTextIsTheFirst4096BytesOfEachBody) {
  TempDir dir, out;
  const std::string kanji = "\x8A\xBF";  // 漢, three bytes in UTF-8
  WriteFile(dir / "BOX.ML", Entry("98/01/01", "00:00:00", "long", {std::string(4000, 'x'), std::string(94, 'y') + kanji + kanji}) +
                                Entry("98/01/02", "00:00:00", "short", {"a\"b", "c"}));
  ASSERT_EQ(RunProgram(dir.path(), {"--export=html", "-q", "-o", out / "html"}, kUtf8).status, 0);
  // 4000 x, LF, 94 y: 4095 bytes, and the next character would not fit whole.
  EXPECT_EQ(ReadFile(out / "html/BOX/text.js"),
            "window.mbxText = [\n\"" + std::string(4000, 'x') + "\\n" + std::string(94, 'y') + "\",\n\"a\\\"b\\nc\\n\",\n];\n");
}

// A program that writes the mail file without taking its lock, between the export's two readings:
// the pages would not match the rows, so the export stops with 70 and leaves nothing. A change of
// size or time shows at the second reading's start; one that keeps both (the time put back) shows
// when the entries do not come out as before.
TEST(Export, HtmlExportOfAFileChangedBetweenItsReadingsStops) {
  // A body line that is a header line but for its first byte, and a line after it.
  const std::string almost = "X" + Header("98/01/03", "00:00:00").substr(1);
  const std::string text = Entry("98/01/01", "00:00:00", "one", {almost, "Subject:      inner"}) + Entry("98/01/02", "00:00:00", "two");
  const struct {
    const char* name;
    std::string changed;
    bool keep_time;
  } cases[] = {
      {"an entry appended", text + Entry("98/01/04", "00:00:00", "three"), false},
      {"a byte changed", std::string(text).replace(text.find("one"), 3, "ONE"), false},
      {"an entry more, size and time kept", std::string(text).replace(text.find(almost), 1, "M"), true},
      {"an entry fewer, size and time kept", std::string(text).replace(text.find("MAIL", 1), 1, "X"), true},
  };
  for (const auto& c : cases) {
    TempDir dir, out;
    WriteFile(dir / "BOX.ML", text);
    FolderExport exported(ReadOptions::Format::kHtml, out / "html", {dir / "BOX.ML"});
    testing::FaultFileSystem fs;
    fs.Before("Open", "rows.js", [&] {
      const struct stat before = testing::StatOf(dir / "BOX.ML");
      WriteFile(dir / "BOX.ML", c.changed);
      if (c.keep_time) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "BOX.ML").c_str(), times, 0), 0);
      }
    });
    EXPECT_EQ(ReadMail(fs, exported.options, exported.surroundings), 70) << c.name;
    EXPECT_TRUE(exported.errors.text.ends_with("/BOX.ML: the mail file changed while it was exported (by a program that "
                                               "takes no lock); export again (error 70)\n"))
        << c.name << ": " << exported.errors.text;
    EXPECT_EQ(DirectoryNames(out.path()), std::vector<std::string>{}) << c.name;
  }
}

TEST(Reading, HelpNamesTheCommands) {
  TempDir dir;
  const std::string help = RunProgram(dir.path(), {"--help"}).output;
  for (const char* part : {"mbxorder --list [--json] [--wait[=SECONDS]] [PATH...]", "--export=mbox [-o FILE | -o DIR/]",
                           "--export=maildir -o DIR [--zone=+HHMM]", "--zone=+HHMM",
                           "mbxorder --export=html -o DIR [-v | -q] [--wait[=SECONDS]] [PATH...]",
                           "--me=ADDRESS", "JSON Lines", "mboxrd", "not read (70)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace mbx
