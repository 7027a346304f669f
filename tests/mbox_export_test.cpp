#include "reading/mbox_export.h"

#include <gtest/gtest.h>

#include "runtime/text/hash.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Header;

const std::string kMime =
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
const std::string kMimeQuoted =
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n";

struct Exported {
  std::string mbox;
  std::vector<std::string> written;
  std::int64_t messages, bad;
};

// The Message-ID's HASH for an entry whose bytes, as a run writes them, are `text`.
std::string Id(const std::string& text) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Hash64(text)));
  return hex;
}

// The Message-IDs of an mbox, in order.
std::vector<std::string> Ids(const std::string& mbox) {
  std::vector<std::string> ids;
  for (std::size_t at = 0; (at = mbox.find("\nMessage-ID: <", at)) != std::string::npos; ++at) {
    const std::size_t start = at + 14;
    ids.push_back(mbox.substr(start, mbox.find('>', start) - start));
  }
  return ids;
}

// The lines of a text given to the export as the entry rules split them.
Exported Export(const std::vector<std::string>& lines, const ExportOptions& options = {}) {
  Exported result;
  MboxExport exporter(options, "box/\xE5\x8F\x97.ML", result.mbox,
                      [&](std::int64_t number, std::int64_t position, std::size_t bad) {
                        result.written.push_back(std::to_string(number) + "@" + std::to_string(position) + ":" +
                                                 std::to_string(bad));
                      });
  EntrySplitter splitter(exporter, true);
  std::int64_t position = 1;
  for (const std::string& line : lines) {
    splitter.Line(line, position);
    position += static_cast<std::int64_t>(line.size()) + 2;
  }
  splitter.Finish();
  result.messages = exporter.messages();
  result.bad = exporter.bad_bytes();
  return result;
}

TEST(MboxExport, AReceivedEntryIsAMessageFromItsParty) {
  const std::string header = Header("98/03/17", "08:15:00", "yamada@example", "Mail");
  const Exported out = Export({header, "Subject:      \x89\xEF\x8B\x63", "\x8E\x52\x93\x63\x82\xC5\x82\xB7", "From here"});
  EXPECT_EQ(out.mbox,
            "From yamada@example Tue Mar 17 08:15:00 1998\n"
            "From: \"yamada@example\" <yamada@example>\n"
            "To: <owner@mbxorder.invalid>\n"
            "Date: Tue, 17 Mar 1998 08:15:00 +0900\n"
            "Subject: =?UTF-8?B?5Lya6K2w?=\n"          // 会議
            "X-Mbxorder-File: =?UTF-8?B?Ym94L+WPly5NTA==?=\n"
            "X-Mbxorder-Header: Mail          (from sender 98/03/17 08:15:00\n"
            "        yamada@example\n"
            "Message-ID: <" + Id(header + "\r\nSubject:      \x89\xEF\x8B\x63\r\n\x8E\x52\x93\x63\x82\xC5\x82\xB7\r\nFrom here\r\n") +
                "@mbxorder.invalid>\n" + kMimeQuoted + "=E5=B1=B1=E7=94=B0=E3=81=A7=E3=81=99\n=46rom here\n\n");  // 山田です, From here
  EXPECT_EQ(out.written, std::vector<std::string>{"1@1:0"});
  EXPECT_EQ(out.messages, 1);
  EXPECT_EQ(out.bad, 0);
}

TEST(MboxExport, ASentEntryIsAMessageFromTheOwnerInTheGivenZone) {
  ExportOptions options;
  options.owner = "me@example.org";
  options.zone_minutes = -300;
  const Exported out = Export({Header("98/01/05", "9:00", "\x8E\x52\x93\x63", "MAIL"), "Subject:      Hello"}, options);
  EXPECT_NE(out.mbox.find("From me@example.org Mon Jan  5 09:00:00 1998\nFrom: <me@example.org>\nTo: =?UTF-8?B?5bGx55Sw?= <x"),
            std::string::npos)
      << out.mbox;
  EXPECT_NE(out.mbox.find("@party.mbxorder.invalid>\nDate: Mon, 5 Jan 1998 09:00:00 -0500\nSubject: Hello\n"),
            std::string::npos)
      << out.mbox;
  EXPECT_EQ(out.mbox.find("X-Mbxorder-Date"), std::string::npos);
}

TEST(MboxExport, FieldsThatSpellNoMomentKeepTheirRawTexts) {
  const struct {
    std::string date, time, date_field, raw;
  } cases[] = {
      {"98/03/17", "08:15:00", "Tue, 17 Mar 1998 08:15:00 +0900", ""},
      {"98/01/05", "9:00", "Mon, 5 Jan 1998 09:00:00 +0900", ""},
      {"98/13/01", "25:00:00", "Fri, 2 Jan 1998 01:00:00 +0900", "98/13/01 25:00:00"},
      {"98/01/05", "9:05:07 ", "Mon, 5 Jan 1998 09:05:00 +0900", "98/01/05 9:05:07"},
      {"E5/01/01", "12:00:00", "Mon, 1 Jan 1900 00:00:00 +0900", "E5/01/01 12:00:00"},
  };
  for (const auto& c : cases) {
    const Exported out = Export({Header(c.date, c.time), "s"});
    EXPECT_NE(out.mbox.find("\nDate: " + c.date_field + "\n"), std::string::npos) << c.date << "\n" << out.mbox;
    if (c.raw.empty()) {
      EXPECT_EQ(out.mbox.find("\nX-Mbxorder-Date: "), std::string::npos) << c.date;
    } else {
      EXPECT_NE(out.mbox.find("\nX-Mbxorder-Date: " + c.raw + "\n"), std::string::npos) << c.date << "\n" << out.mbox;
    }
  }
}

TEST(MboxExport, BodyLinesSplitAtLfAndBadBytesAreCounted) {
  const Exported out = Export({Header("98/03/17", "08:15:00", "a\x80"), "Subject:      s\x82", "one\ntwo\n", "\x85\x40",
                               Header("98/03/18", "08:15:00"), "t"});
  EXPECT_NE(out.mbox.find(kMime + "one\ntwo\n\n\xEF\xBF\xBD@\n\nFrom "), std::string::npos) << out.mbox;
  // The subject's byte, the header line's, the body's; the party's is the header line's own.
  const std::size_t second = 1 + Header("98/03/17", "08:15:00", "a\x80").size() + 2 + 18 + 10 + 4;
  EXPECT_EQ(out.written, (std::vector<std::string>{"1@1:3", "2@" + std::to_string(second) + ":0"}));
  EXPECT_EQ(out.messages, 2);
  EXPECT_EQ(out.bad, 3);
}

// The ID hashes the entry's lines as a run writes them: CR LF after each, the LF that ends the
// text in another convention left out, an empty subject line after a header line alone.
TEST(MboxExport, TheMessageIdHashesTheEntryAsARunWritesIt) {
  const std::string header = Header("98/03/17", "08:15:00", "a");
  const struct {
    std::vector<std::string> lines;
    std::string written;
  } cases[] = {
      {{header, "s", "body", ""}, header + "\r\ns\r\nbody\r\n\r\n"},
      {{header, "s", "in\nline"}, header + "\r\ns\r\nin\nline\r\n"},
      {{header, "s", "last\n"}, header + "\r\ns\r\nlast\r\n"},
      {{header, "s", "last\n\r\n"}, header + "\r\ns\r\nlast\r\n"},
      {{header}, header + "\r\n\r\n"},
      {{header + "\n"}, header + "\r\n\r\n"},
      {{header, ""}, header + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ids(Export(c.lines).mbox), std::vector<std::string>{Id(c.written) + "@mbxorder.invalid"})
        << c.lines.back();
  }
}

TEST(MboxExport, EntriesWithTheSameBytesGetNumberedIdsInFileOrder) {
  const std::string a = Header("98/03/17", "08:15:00", "a"), b = Header("98/03/18", "08:15:00", "b");
  const Exported out = Export({a, "s", "x", b, "s", "x", a, "s", "x", a, "s", "x"});
  const std::string id_a = Id(a + "\r\ns\r\nx\r\n"), id_b = Id(b + "\r\ns\r\nx\r\n");
  EXPECT_EQ(Ids(out.mbox), (std::vector<std::string>{id_a + "@mbxorder.invalid", id_b + "@mbxorder.invalid",
                                                      id_a + ".2@mbxorder.invalid", id_a + ".3@mbxorder.invalid"}));
}

}  // namespace
}  // namespace mbx
