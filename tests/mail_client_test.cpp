// The export read back by real mail software: Python's mailbox and email packages parse every
// message of an mbox and of a folder of mboxes and Maildirs, notmuch indexes two Maildir exports,
// and NeoMutt shows the mbox's index on an 80 x 25 terminal (tmux). Each test is skipped when its
// tool is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "test_support.h"
#include "tmux.h"

namespace mbx {
namespace {

using testing::Capture;
using testing::Entry;
using testing::Header;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScreenRows;
using testing::TempDir;
using testing::Tmux;
using testing::WriteFile;

bool Have(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// For each message of the mbox, one file per field in DIR: N.subject, N.from_name, N.from_address,
// N.to_name, N.to_address, N.date (ISO 8601), N.raw_date, N.file, N.header, N.body (decoded),
// N.charset and N.message_id.
// Nothing is unquoted: Python's mailbox takes no ">" off a line, and none needs it.
constexpr char kReader[] = R"py(
import email, email.policy, mailbox, os, sys
box, out = sys.argv[1], sys.argv[2]
for n, key in enumerate(mailbox.mbox(box, create=False).iterkeys(), 1):
    raw = mailbox.mbox(box, create=False).get_bytes(key)
    message = email.message_from_bytes(raw, policy=email.policy.default)
    def put(field, text):
        with open(os.path.join(out, "%d.%s" % (n, field)), "wb") as f:
            f.write(text.encode("utf-8", "surrogateescape"))
    put("subject", str(message["subject"]))
    for side in ("from", "to"):
        address = message[side].addresses[0]
        put(side + "_name", address.display_name)
        put(side + "_address", address.addr_spec)
    put("date", message["date"].datetime.isoformat())
    put("raw_date", str(message["x-mbxorder-date"] or ""))
    put("file", str(message["x-mbxorder-file"]))
    put("header", str(message["x-mbxorder-header"]))
    put("body", message.get_content())
    put("charset", message.get_content_charset())
    put("message_id", str(message["message-id"]))
)py";

const std::string kMeeting = "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F";  // 会議の件
const std::string kYamada = "\x8E\x52\x93\x63\x91\xBE\x98\x59";   // 山田太郎

TEST(MailClients, PythonsMailboxAndEmailReadEveryMessageBack) {
  if (!Have("python3 -c 'import mailbox, email'")) GTEST_SKIP() << "python3 is not installed";
  std::string long_subject;
  for (int i = 0; i < 6; ++i) long_subject += kMeeting;  // several encoded words
  const struct {
    std::string text;
    std::string subject, from_name, from_address, to_name, to_address, date, raw_date, body, header;
  } entries[] = {
      {Header("98/03/17", "08:15:00", kYamada, "Mail") + "\r\nSubject:      " + long_subject +
           "\r\n\x8E\x52\x93\x63\x82\xC5\x82\xB7\r\nFrom here\r\n>From quoted\r\nin\nline\r\n",
       "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6"
       "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6"
       "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6",
       "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", "", "", "me@example.org",
       "1998-03-17T08:15:00+09:00", "",
       "\xE5\xB1\xB1\xE7\x94\xB0\xE3\x81\xA7\xE3\x81\x99\nFrom here\n>From quoted\nin\nline\n",
       Header("98/03/17", "08:15:00", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", "Mail")},
      {Entry("05/01/02", "9:00", "Long line", {std::string(1200, 'x'), "a\n\rb", "From the end"}, "suzuki@example.jp"),
       "Long line", "", "me@example.org", "suzuki@example.jp", "suzuki@example.jp", "2005-01-02T09:00:00+09:00", "",
       std::string(1200, 'x') + "\na\n\rb\nFrom the end\n", Header("05/01/02", "9:00", "suzuki@example.jp")},
      {Entry("98/13/01", "25:00:00", "odd \x80 date", {"\x85\x40"}, "to tanaka"),
       // (the direction word is no part of the party: "tanaka", an atom, gets a placeholder of its own)
       "odd \xEF\xBF\xBD date", "", "me@example.org", "tanaka", "tanaka@party.mbxorder.invalid", "1998-01-02T01:00:00+09:00",
       "98/13/01 25:00:00", "\xEF\xBF\xBD@\n", Header("98/13/01", "25:00:00", "to tanaka")},
      {Header("E5/01/01", "00:00:00", "sato@example", "Mail") + "\r\n", "", "sato@example", "sato@example", "",
       "me@example.org", "1900-01-01T00:00:00+09:00", "E5/01/01 00:00:00", "",
       Header("E5/01/01", "00:00:00", "sato@example", "Mail")},
  };
  TempDir dir, out;
  std::string text;
  for (const auto& entry : entries) text += entry.text;
  WriteFile(dir / "BOX.ML", text);
  ASSERT_EQ(RunProgram(dir.path(), {"--export=mbox", "--me=Me Myself <me@example.org>", "-o", out / "box.mbox"}).status, 0);
  WriteFile(out / "reader.py", kReader);
  ASSERT_EQ(mkdir((out / "fields").c_str(), 0755), 0);
  const std::string command = "python3 '" + out / "reader.py" + "' '" + out / "box.mbox" + "' '" + out / "fields" + "' 2>&1";
  const std::string errors = Capture(command);
  ASSERT_EQ(errors, "");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    const auto& e = entries[i];
    const auto field = [&](const char* name) { return ReadFile(out / ("fields/" + std::to_string(i + 1) + "." + name)); };
    const std::string id = field("message_id");
    EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{16}@mbxorder\\.invalid>"))) << id;
    ids.insert(id);
    EXPECT_EQ(field("subject"), e.subject) << i;
    EXPECT_EQ(field("date"), e.date) << i;
    EXPECT_EQ(field("raw_date"), e.raw_date) << i;
    EXPECT_EQ(field("body"), e.body) << i;
    EXPECT_EQ(field("charset"), "utf-8") << i;
    EXPECT_EQ(field("file"), "BOX.ML") << i;
    EXPECT_EQ(field("header"), e.header) << i;
    const bool received = e.text.starts_with("Mail");
    // The party: its name as display name, its address or a placeholder that no mail reaches.
    const std::string party_name = field(received ? "from_name" : "to_name");
    const std::string party_address = field(received ? "from_address" : "to_address");
    EXPECT_EQ(party_name, received ? e.from_name : e.to_name) << i;
    const std::string expected_address = received ? e.from_address : e.to_address;
    if (expected_address.empty()) {
      EXPECT_TRUE(party_address.starts_with("x") && party_address.ends_with("@party.mbxorder.invalid")) << party_address;
    } else {
      EXPECT_EQ(party_address, expected_address) << i;
    }
    EXPECT_EQ(field(received ? "to_address" : "from_address"), "me@example.org") << i;
    EXPECT_EQ(field(received ? "to_name" : "from_name"), "Me Myself") << i;
  }
  EXPECT_EQ(ids.size(), std::size(entries));
  EXPECT_FALSE(testing::Exists(out / "fields/5.subject"));
}

// For every mbox (NAME.mbox) and Maildir (NAME/) in a folder, by name, one line per message
// (a Maildir's in the order of their file names): the box, the subject, the sender's address, the
// date (ISO 8601), the body with "|" for each line end, and for a Maildir's message its subfolder
// and flags.
constexpr char kFolderReader[] = R"py(
import email, email.policy, mailbox, os, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    if name.endswith(".mbox"):
        box = mailbox.mbox(path, create=False, factory=None)
        messages = [(box.get_bytes(key), "") for key in box.iterkeys()]
    else:
        box = mailbox.Maildir(path, create=False, factory=None)
        messages = [(box.get_bytes(key), box.get_message(key).get_subdir() + " " + box.get_message(key).get_flags())
                    for key in sorted(box.iterkeys())]
    for raw, where in messages:
        m = email.message_from_bytes(raw, policy=email.policy.default)
        print(name, str(m["subject"]), m["from"].addresses[0].addr_spec, m["date"].datetime.isoformat(),
              m.get_content().replace("\n", "|"), where, sep="\t")
)py";

TEST(MailClients, PythonsMailboxReadsEachMboxAndEachMaildirOfAFolder) {
  if (!Have("python3 -c 'import mailbox, email'")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir, out;
  WriteFile(dir / "BOX.ML", Entry("98/03/17", "08:15:00", kMeeting, {"From here on", ">From there"}, "yamada@example") +
                                Header("97/12/24", "19:30:00", "suzuki@example", "Mail") + "\r\nSubject:      Merry\r\nxmas\r\n");
  WriteFile(dir / "Other.ml", Entry("05/01/02", "9:00", "long", {std::string(1200, 'x')}, "to tanaka@example.jp"));
  ASSERT_EQ(RunProgram(dir.path(), {"--export=mbox", "-q", "--me=me@example.org", "-o", out / "mbox/"}).status, 0);
  ASSERT_EQ(RunProgram(dir.path(), {"--export=maildir", "-q", "--me=me@example.org", "-o", out / "maildir"}).status, 0);
  WriteFile(out / "reader.py", kFolderReader);
  const std::string lines[] = {
      "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\tme@example.org\t1998-03-17T08:15:00+09:00\tFrom here on|>From there|",
      "Merry\tsuzuki@example\t1997-12-24T19:30:00+09:00\txmas|",
      "long\tme@example.org\t2005-01-02T09:00:00+09:00\t" + std::string(1200, 'x') + "|",
  };
  const std::string mbox = Capture("python3 '" + out / "reader.py" + "' '" + out / "mbox" + "' 2>&1");
  EXPECT_EQ(mbox, "BOX.mbox\t" + lines[0] + "\t\nBOX.mbox\t" + lines[1] + "\t\nOther.mbox\t" + lines[2] + "\t\n");
  // In a Maildir, in the order of the file names: by date.
  const std::string maildir = Capture("python3 '" + out / "reader.py" + "' '" + out / "maildir" + "' 2>&1");
  EXPECT_EQ(maildir, "BOX\t" + lines[1] + "\tcur S\nBOX\t" + lines[0] + "\tcur S\nOther\t" + lines[2] + "\tcur S\n");
}

// notmuch indexes by Message-ID: a second export of the same files, beside the first, adds each
// message's file to the message it has, and no message; entries with the same bytes stay two.
TEST(MailClients, NotmuchCountsEachEntryOnceOverTwoExportsOfTheSameFiles) {
  if (!Have("notmuch --version")) GTEST_SKIP() << "notmuch is not installed";
  TempDir dir, out;
  const std::string twin = Entry("98/01/01", "00:00:00", "twin", {"same"});
  WriteFile(dir / "BOX.ML", Entry("98/03/17", "08:15:00", kMeeting, {"From here on"}, "yamada@example") + twin + twin);
  WriteFile(dir / "SENT.ML", Entry("98/02/01", "12:00:00", "sent", {"x"}, "to suzuki"));
  ASSERT_EQ(mkdir((out / "mail").c_str(), 0700), 0);
  WriteFile(out / "config", "[database]\npath=" + out / "mail" + "\n[user]\nname=Me\nprimary_email=me@example.org\n"
                            "[new]\ntags=inbox;\nignore=\n[maildir]\nsynchronize_flags=false\n");
  const std::string notmuch = "cd '" + out.path() + "' && NOTMUCH_CONFIG='" + out / "config" + "' notmuch ";
  const auto count = [&](const std::string& what) { return Capture(notmuch + "count " + what + " 2>&1"); };
  ASSERT_EQ(RunProgram(dir.path(), {"--export=maildir", "-q", "-o", out / "mail/first"}).status, 0);
  Capture(notmuch + "new --quiet 2>&1");
  EXPECT_EQ(count("'*'"), "4\n");
  ASSERT_EQ(RunProgram(dir.path(), {"--export=maildir", "-q", "-o", out / "mail/second"}).status, 0);
  Capture(notmuch + "new --quiet 2>&1");
  EXPECT_EQ(count("'*'"), "4\n");
  EXPECT_EQ(count("--output=files '*'"), "8\n");  // both exports were indexed
  EXPECT_EQ(count("subject:twin"), "2\n");
}

TEST(MailClients, NeoMuttShowsEveryMessageWithItsSubject) {
  if (!Have("neomutt -v")) GTEST_SKIP() << "neomutt is not installed";
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string subjects[] = {kMeeting, "Merry Christmas", "\x90\x56\x94\x4E\x82\xCC\x82\xB2\x88\xA5\x8E\x41",
                                  "Re: " + kMeeting, "\xB6\xC0\xB6\xC5 half-width", "From a line"};
  const std::string shown[] = {"\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6", "Merry Christmas",
                               "\xE6\x96\xB0\xE5\xB9\xB4\xE3\x81\xAE\xE3\x81\x94\xE6\x8C\xA8\xE6\x8B\xB6",
                               "Re: \xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6",
                               "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 half-width", "From a line"};
  TempDir dir, out;
  std::string text;
  for (std::size_t i = 0; i < std::size(subjects); ++i) {
    text += Entry("98/03/" + std::to_string(10 + i), "08:15:00", subjects[i], {"From here on", ">From there", "x"},
                  i % 2 ? "suzuki@example" : kYamada);
  }
  WriteFile(dir / "BOX.ML", text);
  ASSERT_EQ(RunProgram(dir.path(), {"--export=mbox", "-q", "-o", out / "out.mbox"}).status, 0);
  WriteFile(out / "rc",
            "set mbox_type=mbox\nset sort=unsorted\nset index_format=\"%4C %s\"\nset charset=\"utf-8\"\n"
            "set header_cache=\"\"\nset message_cachedir=\"\"\nset folder=\"" + out.path() + "\"\n"
            "set spoolfile=\"" + out / "out.mbox" + "\"\nset mbox=\"" + out / "mbox" + "\"\nset record=\"\"\n"
            "set postponed=\"\"\nset check_new=no\nset mark_old=no\nset move=no\nset wait_key=no\n");
  Tmux tmux("cd '" + out.path() + "' && neomutt -n -R -F rc -f out.mbox; sleep 600");
  ASSERT_TRUE(tmux.WaitFor("Msgs:6")) << tmux.ScreenText();
  // The index, one line per message below the help line: "%4C %s", its number and its subject.
  const std::string screen = tmux.ScreenText();
  const std::vector<std::string> rows = ScreenRows(screen);
  ASSERT_EQ(rows.size(), 25u) << screen;
  for (std::size_t i = 0; i < std::size(subjects); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%4zu ", i + 1);
    EXPECT_EQ(rows[i + 1], std::string(number) + shown[i]) << screen;
  }
  EXPECT_EQ(rows[1 + std::size(subjects)], "") << screen;
  // The first message in the pager: its body lines exactly as in the mail file, no ">" added.
  tmux.Run("send-keys -t run Enter");
  ASSERT_TRUE(tmux.WaitFor("From here on")) << tmux.ScreenText();
  const std::string pager = tmux.ScreenText();
  const std::vector<std::string> lines = ScreenRows(pager);
  const auto shows = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(shows("From here on")) << pager;
  EXPECT_TRUE(shows(">From there")) << pager;
  EXPECT_FALSE(shows(">From here on") || shows(">>From there")) << pager;
  tmux.Run("send-keys -t run q q");
}

}  // namespace
}  // namespace mbx
