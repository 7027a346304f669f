#include "reading/mbox_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace mbx {
namespace {

const std::string kMime8bit =
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
const std::string kMimeQuoted =
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n";

std::string Message(const std::vector<std::string>& body, bool* quoted = nullptr) {
  MboxWriter writer;
  writer.BeginMessage("a@b", DateOfEntry("98/03/17", "08:15:00"), "Subject: s\n");
  for (const std::string& line : body) writer.BodyLine(line);
  std::string out = "[before]";
  writer.EndMessage(out);
  if (quoted) *quoted = writer.quoted_printable();
  return out;
}

// The reader's side, written out plainly: soft breaks joined and =XX decoded; no line is a
// separator or needs a ">" taken off, so nothing is unquoted.
std::vector<std::string> ReadBody(const std::string& message) {
  const std::size_t start = message.find("\n\n") + 2;
  EXPECT_EQ(message.substr(message.size() - 2), "\n\n");
  const bool quoted = message.find("quoted-printable") < start;
  std::vector<std::string> lines;
  std::string pending;
  for (std::size_t at = start; at < message.size() - 1;) {
    const std::size_t end = message.find('\n', at);
    std::string line = message.substr(at, end - at);
    at = end + 1;
    EXPECT_FALSE(NeedsFromQuote(line)) << line;  // no line a reader takes for a separator or unquotes
    if (!quoted) {
      lines.push_back(line);
      continue;
    }
    EXPECT_LE(line.size(), 76u);
    const bool soft = !line.empty() && line.back() == '=';
    if (soft) line.pop_back();
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '=') {
        pending += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        pending += line[i];
      }
    }
    if (!soft) {
      lines.push_back(pending);
      pending.clear();
    }
  }
  return lines;
}

TEST(MboxWriter, WritesTheSeparatorTheFieldsTheMimeFieldsAndTheBody) {
  EXPECT_EQ(Message({"line 1", "", "\xE5\x8F\x97"}),
            "[before]From a@b Tue Mar 17 08:15:00 1998\nSubject: s\n" + kMime8bit + "\nline 1\n\n\xE5\x8F\x97\n\n");
  EXPECT_EQ(Message({}), "[before]From a@b Tue Mar 17 08:15:00 1998\nSubject: s\n" + kMime8bit + "\n\n");
}

// A body line that reads ^>*From  sends its message out quoted-printable with the line's first
// byte encoded, so that mboxo, mboxrd and mboxcl readers all give its exact text back.
TEST(MboxWriter, WritesNoLineThatAReaderTakesForASeparatorOrUnquotes) {
  const std::vector<std::string> body = {"From me", ">From x", ">>From y", "From", "Fromage", " From x", "from x"};
  bool quoted = false;
  const std::string message = Message(body, &quoted);
  EXPECT_TRUE(quoted);
  EXPECT_NE(message.find("\n=46rom me\n=3EFrom x\n=3E>From y\nFrom\nFromage\n From x\nfrom x\n"), std::string::npos)
      << message;
  EXPECT_EQ(ReadBody(message), body);
  // Without such a line the body stays 8bit, as it is.
  EXPECT_FALSE((Message({"From", "Fromage", " From x"}, &quoted), quoted));
}

TEST(MboxWriter, LongLinesAndCarriageReturnsTakeQuotedPrintable) {
  const struct {
    const char* name;
    std::vector<std::string> body;
    bool quoted;
  } cases[] = {
      {"998 bytes", {std::string(998, 'x')}, false},
      {"999 bytes", {std::string(999, 'x')}, true},
      {"998 bytes that get a quote", {"From " + std::string(993, 'x')}, true},
      {"a CR", {"a\rb"}, true},
      {"a CR at the start", {"\rb", "From here"}, true},
      {"UTF-8, =, trailing blanks, tabs, NUL", {std::string(1000, 'y'), "\xE5\x8F\x97=", "end ", "tab\t", std::string(1, '\0'), " "}, true},
      {"a long line whose pieces begin with From ", {"x\r" + std::string(71, 'x') + "From " + std::string(80, 'F')}, true},
      {"equal signs cut nowhere", {"\r" + std::string(200, '=')}, true},
      {"an encoded byte where a line is nearly full", {std::string(74, 'a') + "\xE5\x8F\x97\r"}, true},
  };
  for (const auto& c : cases) {
    bool quoted = false;
    const std::string message = Message(c.body, &quoted);
    EXPECT_EQ(quoted, c.quoted) << c.name;
    EXPECT_NE(message.find(c.quoted ? kMimeQuoted : kMime8bit), std::string::npos) << c.name;
    EXPECT_EQ(ReadBody(message), c.body) << c.name;
    if (c.quoted) {
      // Only printable ASCII, blanks and tabs go through, and no line ends in a blank or a tab.
      const std::string body = message.substr(message.find("\n\n") + 2);
      for (std::size_t i = 0; i < body.size(); ++i) {
        const auto b = static_cast<unsigned char>(body[i]);
        EXPECT_TRUE(b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) << c.name << " byte " << i;
        if (b == '\n' && i > 0) {
          EXPECT_TRUE(body[i - 1] != ' ' && body[i - 1] != '\t') << c.name << " byte " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mbx
