/*
 * Builds the pages of an HTML archive in memory and compares them with exact fragments: a top
 * index, list pages per mail file, a script with the rows, and one page per message. Each function
 * under test appends to a string, so no file is written. The pages refer to each other by relative
 * names and row ids, so a change to a page name, a folder name or the "m" plus number id has to be
 * made in every function that links to it.
 */
#include "reading/html_pages.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace mbx {
namespace {

EntryDate Date(EntryDate::Kind kind, int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  EntryDate date;
  date.kind = kind;
  date.year = year;
  date.month = month;
  date.day = day;
  date.hour = hour;
  date.minute = minute;
  date.second = second;
  return date;
}

bool Has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

// The number of times `part` occurs in `page`.
std::size_t Count(const std::string& page, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one byte after a match begins, not where it ends, so overlapping matches
  // count too: "aa" occurs twice in "aaa".
  for (std::size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) ++n;
  return n;
}

const EntryDate kMarch = Date(EntryDate::Kind::kAsWritten, 1998, 3, 17, 8, 15, 0);

// The kind decides what is shown. A date as written appears in full form; a carried one appears as
// the moment it comes to, with "*", so 98/12/31 25:00:00 gives 1999-01-01 01:00:00*. With no
// moment, the raw fields are shown, escaped, without trailing blanks and with "?", and the
// 1900-01-01 in the date is not used.
TEST(HtmlPages, TheDateIsShownAsTheListShowsIt) {
  const struct {
    HtmlMessage message;
    std::string shown;
  } cases[] = {
      {{1, kMarch, true, "", "", "98/03/17", "08:15:00"}, "1998-03-17 08:15:00"},
      {{1, Date(EntryDate::Kind::kCarried, 1999, 1, 1, 1), true, "", "", "98/12/31", "25:00:00"}, "1999-01-01 01:00:00*"},
      {{1, Date(EntryDate::Kind::kNone, 1900, 1, 1), true, "", "", "<5/01/01", "9:00    "}, "&lt;5/01/01 9:00?"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendHtmlShownDate(c.message, out);
    EXPECT_EQ(out, c.shown);
  }
}

// The link text is the file's path, escaped for HTML, while the link target is its folder name,
// escaped for a URL. A file without messages has no first or last date and shows a dash for each.
TEST(HtmlPages, TheTopIndexLinksEachMailFilesFolderWithItsCountAndDates) {
  const HtmlMailFile files[] = {
      {"mail/Old <Mail>.ML", "Old <Mail>", 3, Date(EntryDate::Kind::kAsWritten, 1997, 12, 24), kMarch},
      {"empty.ml", "empty", 0, std::nullopt, std::nullopt},
  };
  std::string out;
  AppendHtmlIndex(files, out);
  EXPECT_TRUE(Has(out, "<tr><td><a href=\"Old%20%3CMail%3E/index.html\">mail/Old &lt;Mail&gt;.ML</a></td>"
                       "<td class=\"count\">3</td><td>1997-12-24</td><td>1998-03-17</td></tr>"))
      << out;
  EXPECT_TRUE(Has(out, "<a href=\"empty/index.html\">empty.ml</a></td><td class=\"count\">0</td><td>\xE2\x80\x94</td>"));
  EXPECT_TRUE(Has(out, "<link rel=\"stylesheet\" href=\"style.css\">"));
  EXPECT_TRUE(out.ends_with("</html>\n"));
}

// Rows of 1,234 messages: three list pages, linked in sequence, each of its own rows.
TEST(HtmlPages, ListPagesOfAtMost500RowsLinkedInSequence) {
  // 1,234 messages at 500 a page fill two pages and leave 234 rows for a third.
  const HtmlMailFile file{"BOX.ML", "BOX", 1234, kMarch, kMarch};
  EXPECT_EQ(HtmlListPageName(1), "index.html");
  EXPECT_EQ(HtmlListPageName(3), "page-3.html");
  std::vector<HtmlMessage> rows;
  // These are the rows that belong on page 2; the caller picks them, and the page number passed
  // below has to agree with them.
  for (std::int64_t n = 501; n <= 1000; ++n) rows.push_back({n, kMarch, n % 2 == 0, "party", "s", "", ""});
  std::string out;
  AppendHtmlListPage(file, 2, rows, out);
  // Only message rows carry an id beginning with "m", so this counts them without any heading row.
  EXPECT_EQ(Count(out, "<tr id=\"m"), 500u);
  EXPECT_TRUE(Has(out, "<tr id=\"m501\"><td class=\"n\"><a href=\"501.html\">501</a></td>"));
  EXPECT_TRUE(Has(out, "<tr id=\"m1000\">"));
  // The pager above and below: the page before, every page, the page after.
  EXPECT_EQ(Count(out, "<a rel=\"prev\" href=\"index.html\">"), 2u);
  EXPECT_EQ(Count(out, "<a rel=\"next\" href=\"page-3.html\">"), 2u);
  EXPECT_EQ(Count(out, "<span aria-current=\"page\">2</span>"), 2u);
  EXPECT_TRUE(Has(out, "<script src=\"rows.js\" defer></script>"));
  EXPECT_TRUE(Has(out, "<title>BOX.ML (2 of 3)</title>"));
  // The first page has no page before it, the last none after it, a single page no pager.
  std::string first, last, single;
  // The same rows serve for pages 1 and 3, since the checks below look only at the pager, which
  // follows from the page number and the file's message count.
  AppendHtmlListPage(file, 1, rows, first);
  AppendHtmlListPage(file, 3, rows, last);
  AppendHtmlListPage({"ONE.ML", "ONE", 2, kMarch, kMarch}, 1, std::span(rows).first(2), single);
  EXPECT_FALSE(Has(first, "rel=\"prev\""));
  EXPECT_FALSE(Has(last, "rel=\"next\""));
  EXPECT_FALSE(Has(single, "<nav class=\"pages\""));
}

// The first party tries to close an attribute and open an element, and the first subject holds a
// web address and markup. All of it has to come out as plain text, and the address must not become
// a link.
TEST(HtmlPages, ARowShowsItsTextEscapedAndLinksOnlyToItsMessage) {
  const HtmlMailFile file{"BOX.ML", "BOX", 2, kMarch, kMarch};
  const HtmlMessage rows[] = {
      {1, kMarch, true, "\"><script>alert(1)</script>", "http://example.com/ <b>x</b>", "", ""},
      {2, kMarch, false, "", "", "", ""},
  };
  std::string out;
  AppendHtmlListPage(file, 1, rows, out);
  EXPECT_TRUE(Has(out, "<td class=\"dir\">\xE5\x8F\x97</td><td class=\"party\">&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</td>"
                       "<td class=\"subject\"><a href=\"1.html\">http://example.com/ &lt;b&gt;x&lt;/b&gt;</a></td>"))
      << out;
  // A message without a subject still needs something to click on, so a placeholder stands inside
  // the link.
  EXPECT_TRUE(Has(out, "<td class=\"dir\">\xE9\x80\x81</td><td class=\"party\"></td><td class=\"subject\"><a href=\"2.html\">"
                       "<span class=\"none\">(no subject)</span></a>"));
  // Every link of the page is one of the archive's own.
  const std::regex href("href=\"([^\"]*)\"");
  // The pattern sees double-quoted href values only, so a link written in another form would pass
  // this check unnoticed.
  for (auto it = std::sregex_iterator(out.begin(), out.end(), href); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1];
    EXPECT_TRUE(target == "../style.css" || target == "../index.html" || target == "1.html" || target == "2.html") << target;
  }
}

// Each row holds the number, a date to sort by, the date as shown, 1 for received or 0 for sent,
// the party and the subject. The second row shows why there are two dates: its raw text gives no
// moment, so it sorts as 1900-01-01 00:00:00 but is shown as written with "?". Quotes are escaped
// as JSON asks, but "</script>" stays as it is, so this text must not be placed inside an HTML
// page.
TEST(HtmlPages, TheRowsScriptHoldsEveryRowAsJson) {
  const HtmlMessage rows[] = {
      {1, kMarch, true, "yamada", "\xE4\xBC\x9A\xE8\xAD\xB0 \"q\"", "98/03/17", "08:15:00"},
      {2, Date(EntryDate::Kind::kNone, 1900, 1, 1), false, "", "</script>", "E5/01/01", "00:00:00"},
  };
  std::string out;
  AppendHtmlRowsScript(rows, out);
  EXPECT_EQ(out,
            "window.mbxRows = [\n"
            "[1,\"1998-03-17 08:15:00\",\"1998-03-17 08:15:00\",1,\"yamada\",\"\xE4\xBC\x9A\xE8\xAD\xB0 \\\"q\\\"\"],\n"
            "[2,\"1900-01-01 00:00:00\",\"E5/01/01 00:00:00?\",0,\"\",\"</script>\"],\n"
            "];\n");
}

TEST(HtmlPages, AMessagePageHasItsFieldsItsBodyAndItsLinks) {
  const HtmlMailFile file{"BOX.ML", "BOX", 3, kMarch, kMarch};
  const HtmlMailFile other{"Old Mail.ML", "Old Mail", 1, kMarch, kMarch};
  const HtmlMessage original{1, kMarch, true, "yamada", "plan", "", ""};
  const HtmlMessage message{2, kMarch, false, "to <suzuki>", "Re: plan", "", ""};
  // A reply link without a mail file points to a message in the same folder; with one, it climbs
  // out to that file's folder and names the file in the note. An empty link leaves the whole line
  // out.
  const struct {
    HtmlReplyLink reply;
    std::string link;
  } cases[] = {
      {{nullptr, &original}, "<dt>In reply to</dt><dd><a rel=\"up\" href=\"1.html\">plan</a> <span class=\"note\">(1998-03-17 08:15:00)</span></dd>"},
      {{&other, &original}, "<dt>In reply to</dt><dd><a rel=\"up\" href=\"../Old%20Mail/1.html\">plan</a> <span class=\"note\">(Old Mail.ML, 1998-03-17 08:15:00)</span></dd>"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendHtmlMessageStart(file, message, "Mail   (from <x> 98/03/17", c.reply, out);
    // The caller writes the body between the start and the end, which open and close the pre
    // element. HTML parsers drop a line end directly after the opening tag, so the one written
    // there keeps a body's own leading blank line from being lost.
    out += "line\n";
    AppendHtmlMessageEnd(file, message, out);
    EXPECT_TRUE(Has(out, "<dt>Date</dt><dd>1998-03-17 08:15:00</dd>\n<dt>To</dt><dd>to &lt;suzuki&gt;</dd>\n"
                         "<dt>Subject</dt><dd>Re: plan</dd>\n"))
        << out;
    EXPECT_EQ(Has(out, "In reply to"), !c.link.empty());
    if (!c.link.empty()) {
      EXPECT_TRUE(Has(out, c.link)) << out;
    }
    EXPECT_TRUE(Has(out, "<code class=\"header\">Mail   (from &lt;x&gt; 98/03/17</code>"));
    EXPECT_TRUE(Has(out, "<pre class=\"body\">\nline\n</pre>"));
    // Above and below the message: the archive, its list page at its row, the messages beside it.
    EXPECT_EQ(Count(out, "<a href=\"index.html#m2\">BOX.ML</a>"), 2u);
    EXPECT_EQ(Count(out, "<a rel=\"prev\" href=\"1.html\">"), 2u);
    EXPECT_EQ(Count(out, "<a rel=\"next\" href=\"3.html\">"), 2u);
    EXPECT_EQ(Count(out, "<span>2 / 3</span>"), 2u);
  }
  // The first message has none before it, the last none after; message 500 is on page 1, 501 on
  // page 2.
  std::string first, later, last_of_first;
  AppendHtmlMessageStart(file, original, "", {}, first);
  // The file holds 501 messages, so number 501 is the last one and also the only row on page 2.
  AppendHtmlMessageStart({"BOX.ML", "BOX", 501, kMarch, kMarch}, {501, kMarch, true, "", "", "", ""}, "", {}, later);
  AppendHtmlMessageStart({"BOX.ML", "BOX", 501, kMarch, kMarch}, {500, kMarch, true, "", "", "", ""}, "", {}, last_of_first);
  EXPECT_FALSE(Has(first, "rel=\"prev\""));
  EXPECT_FALSE(Has(later, "rel=\"next\""));
  EXPECT_TRUE(Has(later, "<a href=\"page-2.html#m501\">"));
  EXPECT_TRUE(Has(last_of_first, "<a href=\"index.html#m500\">"));
  // A received message names its party under "From"; the sent one above used "To".
  EXPECT_TRUE(Has(first, "<dt>From</dt><dd>yamada</dd>"));
}

}  // namespace
}  // namespace mbx
