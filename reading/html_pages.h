// The pages of the HTML export, as text. Every page is UTF-8 HTML that links only to the
// archive's own files (the stylesheet and script at its top, the pages and the row and search
// indexes of the mail files' folders), with a policy that lets no other script, style or file in:
//   index.html            each mail file, its number of messages and its first and last date
//   BASE/index.html       the first of its list pages, BASE/page-2.html ... the others, each of at
//                         most kHtmlListRows rows (number, date, received/sent, party, subject), in
//                         file order, linked in sequence: all that the list shows works without
//                         JavaScript; the script sorts and searches over BASE/rows.js, all rows,
//                         and over BASE/text.js, each message's text, once asked to
//   BASE/N.html           message N: its fields, the header line, the body, and links to the
//                         message before and after it, back to its list page and to the message it
//                         answers (reply_links.h)
// Every character from a mail file goes through html_escape.h; no text is ever made a link. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/entry_date.h"

namespace mbx {

inline constexpr std::int64_t kHtmlListRows = 500;
// The bytes of each message's text that the search reads (UTF-8, cut before a whole character):
// enough for the text of most such mail, and at most 134 MB for a mail file of 32,767 messages.
inline constexpr std::size_t kHtmlSearchTextBytes = 4096;

// A message as its row and its page show it, from its header and subject lines; text in UTF-8.
struct HtmlMessage {
  std::int64_t number = 0;
  EntryDate date;
  bool received = false;
  std::string_view party, subject;
  std::string_view date_text, time_text;  // the raw fields, for a date the sort gives no moment
};

// A mail file as the pages show it.
struct HtmlMailFile {
  std::string_view name;    // UTF-8, as the export's lines name it
  std::string_view folder;  // its folder in the archive, as the file system spells the name
  std::int64_t messages = 0;
  std::optional<EntryDate> first, last;  // the earliest and latest moments; none when none is given
};

// The name of list page `page` (1-based) of a mail file's folder.
std::string HtmlListPageName(std::int64_t page);
// The name of message `number`'s page in its folder.
std::string HtmlMessagePageName(std::int64_t number);

void AppendHtmlIndex(std::span<const HtmlMailFile> files, std::string& out);

// List page `page` of `file`, which shows `rows`.
void AppendHtmlListPage(const HtmlMailFile& file, std::int64_t page, std::span<const HtmlMessage> rows,
                        std::string& out);

// BASE/rows.js: every row, for the script's sorting and search.
void AppendHtmlRowsScript(std::span<const HtmlMessage> rows, std::string& out);

// BASE/text.js: the search text of each message, in file order, between its start and its end;
// each text is given by AppendJsonString (json_line.h).
void AppendHtmlSearchTextStart(std::string& out);
void AppendHtmlSearchTextEnd(std::string& out);

// The message that another answers, and the mail file it is in (nullptr: the same).
struct HtmlReplyLink {
  const HtmlMailFile* file = nullptr;
  const HtmlMessage* message = nullptr;
};

// A message page: its start, up to the body; then each body line through AppendHtmlBodyLine;
// then its end. `header` is the header line in UTF-8.
void AppendHtmlMessageStart(const HtmlMailFile& file, const HtmlMessage& message, std::string_view header,
                            const HtmlReplyLink& reply, std::string& out);
void AppendHtmlMessageEnd(const HtmlMailFile& file, const HtmlMessage& message, std::string& out);

// "YYYY-MM-DD HH:MM:SS" of the moment, and the date as the list shows it: that and "*" when the
// fields do not spell it as written; the raw fields and "?" when they give none.
void AppendHtmlMoment(const EntryDate& date, std::string& out);
void AppendHtmlShownDate(const HtmlMessage& message, std::string& out);

}  // namespace mbx
