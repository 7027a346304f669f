/*
 * Builds the archive's pages as text: functions append markup to the caller's `out`, and nothing
 * here opens a file or keeps state between calls. The index, a list page and the rows script each
 * come whole from one call. A message page comes in two halves, with the body lines appended by
 * the caller in between, and the search text script is split the same way. Links are worked out
 * from message numbers and kHtmlListRows alone, so they hold only if the caller names files with
 * the functions here and cuts its rows into pages of that size.
 */
#include "reading/html_pages.h"

#include <cstdio>

#include "reading/html_escape.h"
#include "reading/json_line.h"

namespace mbx {
namespace {

constexpr std::string_view kReceived = "\xE5\x8F\x97";  // 受
constexpr std::string_view kSent = "\xE9\x80\x81";      // 送

// The start of every page, up to its body's first tag; `top` leads to the archive's top from the
// page ("" or "../"), `body_class` names the kind of page. The policy lets in the archive's own
// script and stylesheet only (file: for browsers that give a local page no origin of its own).
void AppendHead(std::string_view title, std::string_view top, std::string_view body_class, bool list_scripts,
                std::string& out) {
  out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self' file:; "
         "style-src 'self' file:; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n<title>";
  // The title is escaped here, so callers pass it raw; escaping it before the call would show "&"
  // as "&amp;". `top` and `body_class` go in as they are and must stay fixed strings.
  AppendHtmlText(title, out);
  out += "</title>\n<link rel=\"stylesheet\" href=\"";
  out += top;
  out += "style.css\">\n<script src=\"";
  out += top;
  out += "script.js\" defer></script>\n";
  // rows.js lies in the list page's own folder, so it takes no `top`. Deferred scripts run in
  // document order once the page is parsed: script.js runs first, before window.mbxRows is set.
  if (list_scripts) out += "<script src=\"rows.js\" defer></script>\n";
  out += "</head>\n<body class=\"";
  out += body_class;
  out += "\">\n";
}

void AppendNumber(std::int64_t n, std::string& out) { out += std::to_string(n); }

void AppendDay(const std::optional<EntryDate>& date, std::string& out) {
  if (!date) {
    out += "\xE2\x80\x94";  // —
    return;
  }
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", date->year, date->month, date->day);
  out += day;
}

// "4 messages, 1997-12-24 to 1998-03-17".
void AppendSummary(const HtmlMailFile& file, std::string& out) {
  AppendNumber(file.messages, out);
  out += file.messages == 1 ? " message" : " messages";
  // `first` alone decides whether a range is shown, so the caller sets both dates or neither. A
  // file without a usable date ends after its count, as in "4 messages".
  if (file.first) {
    out += ", ";
    AppendDay(file.first, out);
    out += " to ";
    AppendDay(file.last, out);
  }
}

// The subject as a link's text: "(no subject)" for an empty one.
void AppendSubject(std::string_view subject, std::string& out) {
  if (subject.empty()) {
    out += "<span class=\"none\">(no subject)</span>";
  } else {
    AppendHtmlText(subject, out);
  }
}

// The date as shown, as plain text.
void AppendShownDateText(const HtmlMessage& message, std::string& out) {
  // Appends without escaping, because the same text goes into HTML pages and into rows.js. The raw
  // fields of the last case may hold markup or quotes, so each caller escapes the result for its
  // own output.
  switch (message.date.kind) {
    case EntryDate::Kind::kAsWritten: AppendHtmlMoment(message.date, out); break;
    case EntryDate::Kind::kCarried:
      AppendHtmlMoment(message.date, out);
      out += '*';
      break;
    case EntryDate::Kind::kNone: {
      // The blanks that fill up the time field are dropped so that the "?" follows the text
      // directly: "8:15   " ends as "8:15?".
      std::string_view time = message.time_text;
      while (!time.empty() && time.back() == ' ') time.remove_suffix(1);
      out.append(message.date_text);
      out += ' ';
      out.append(time);
      out += '?';
      break;
    }
  }
}

// Numbers start at 1, hence the step down before dividing and up after it: with 500 rows a page,
// message 500 gives 499 / 500 + 1 = 1 and message 501 gives 500 / 500 + 1 = 2. A file without
// messages still has one page, so its index.html has something to show.
std::int64_t PageOf(std::int64_t number) { return (number - 1) / kHtmlListRows + 1; }
std::int64_t PagesOf(const HtmlMailFile& file) { return file.messages == 0 ? 1 : PageOf(file.messages); }

// The links between list pages: the one before, each page by number, the one after.
void AppendPager(const HtmlMailFile& file, std::int64_t page, std::string& out) {
  const std::int64_t pages = PagesOf(file);
  // A single page needs no links, so neither the top nor the bottom of the list gets an empty bar.
  if (pages == 1) return;
  out += "<nav class=\"pages\" aria-label=\"list pages\">";
  if (page > 1) out += "<a rel=\"prev\" href=\"" + HtmlListPageName(page - 1) + "\">\xE2\x86\x90 Previous</a> ";
  for (std::int64_t p = 1; p <= pages; ++p) {
    if (p == page) {
      out += "<span aria-current=\"page\">" + std::to_string(p) + "</span> ";
    } else {
      out += "<a href=\"" + HtmlListPageName(p) + "\">" + std::to_string(p) + "</a> ";
    }
  }
  if (page < pages) out += "<a rel=\"next\" href=\"" + HtmlListPageName(page + 1) + "\">Next \xE2\x86\x92</a>";
  out += "</nav>\n";
}

// The bar above and below a message: the archive, its list page, the messages before and after.
void AppendMessageBar(const HtmlMailFile& file, const HtmlMessage& message, std::string& out) {
  out += "<nav class=\"bar\"><a href=\"../index.html\">All mail files</a> \xE2\x80\xBA <a href=\"";
  out += HtmlListPageName(PageOf(message.number));
  // The fragment matches the row id that AppendHtmlListPage writes, so the way back lands on the
  // message's own row: message 501 links to "page-2.html#m501". Change both together.
  out += "#m";
  AppendNumber(message.number, out);
  out += "\">";
  AppendHtmlText(file.name, out);
  out += "</a> <span class=\"step\">";
  // The neighbours are found by counting, not by looking them up: messages must be numbered 1 to
  // file.messages without a gap, or these links lead to pages that do not exist. The first message
  // gets no "Previous" and the last no "Next".
  if (message.number > 1) {
    out += "<a rel=\"prev\" href=\"" + HtmlMessagePageName(message.number - 1) + "\">\xE2\x86\x90 Previous</a> ";
  }
  out += "<span>";
  AppendNumber(message.number, out);
  out += " / ";
  AppendNumber(file.messages, out);
  out += "</span>";
  if (message.number < file.messages) {
    out += " <a rel=\"next\" href=\"" + HtmlMessagePageName(message.number + 1) + "\">Next \xE2\x86\x92</a>";
  }
  out += "</span></nav>\n";
}

}  // namespace

std::string HtmlListPageName(std::int64_t page) {
  // The first page takes the name that the archive's index and the folder's other pages link to.
  // The "page-" prefix keeps list pages apart from message pages: page 2 is "page-2.html", message
  // 2 is "2.html".
  return page <= 1 ? "index.html" : "page-" + std::to_string(page) + ".html";
}

std::string HtmlMessagePageName(std::int64_t number) { return std::to_string(number) + ".html"; }

// Does not look at date.kind: for a date of kind kNone it prints whatever numbers the fields hold,
// so text meant for a reader goes through AppendShownDateText instead.
void AppendHtmlMoment(const EntryDate& date, std::string& out) {
  char moment[32];
  std::snprintf(moment, sizeof moment, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day, date.hour,
                date.minute, date.second);
  out += moment;
}

void AppendHtmlShownDate(const HtmlMessage& message, std::string& out) {
  // The text is built apart and then escaped, since `out` already holds tags that must not be
  // escaped with it.
  std::string text;
  AppendShownDateText(message, text);
  AppendHtmlText(text, out);
}

void AppendHtmlIndex(std::span<const HtmlMailFile> files, std::string& out) {
  AppendHead("Mail archive", "", "archive", false, out);
  out += "<h1>Mail archive</h1>\n<table class=\"files\">\n<thead><tr><th>Mail file</th><th>Messages</th>"
         "<th>First</th><th>Last</th></tr></thead>\n<tbody>\n";
  for (const HtmlMailFile& file : files) {
    out += "<tr><td><a href=\"";
    // The link is made from the folder's name on disk, the visible text from the UTF-8 name. The
    // two may differ, so one cannot stand in for the other.
    AppendUrlSegment(file.folder, out);
    out += "/index.html\">";
    AppendHtmlText(file.name, out);
    out += "</a></td><td class=\"count\">";
    AppendNumber(file.messages, out);
    out += "</td><td>";
    AppendDay(file.first, out);
    out += "</td><td>";
    AppendDay(file.last, out);
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</body>\n</html>\n";
}

void AppendHtmlListPage(const HtmlMailFile& file, std::int64_t page, std::span<const HtmlMessage> rows,
                        std::string& out) {
  std::string title(file.name);
  if (PagesOf(file) > 1) title += " (" + std::to_string(page) + " of " + std::to_string(PagesOf(file)) + ")";
  AppendHead(title, "../", "list", true, out);
  out += "<nav class=\"bar\"><a href=\"../index.html\">All mail files</a></nav>\n<h1>";
  AppendHtmlText(file.name, out);
  out += "</h1>\n<p class=\"summary\">";
  AppendSummary(file, out);
  // The form starts hidden because searching needs the script: a browser that runs none shows just
  // the plain table.
  out += "</p>\n<form class=\"search\" role=\"search\" hidden><input type=\"search\" name=\"q\" "
         "placeholder=\"Search subject and party\" aria-label=\"Search\"> <label><input type=\"checkbox\" "
         "name=\"text\"> and the text</label> <output></output></form>\n";
  AppendPager(file, page, out);
  out += "<table class=\"messages\">\n<thead><tr><th data-key=\"n\">No.</th><th data-key=\"date\">Date</th>"
         "<th data-key=\"dir\">\xE5\x8F\x97/\xE9\x80\x81</th><th data-key=\"party\">From/To</th>"
         "<th data-key=\"subject\">Subject</th></tr></thead>\n<tbody>\n";
  for (const HtmlMessage& row : rows) {
    // Made of digits and ".html" only, so it goes into the attributes below without escaping.
    const std::string link = HtmlMessagePageName(row.number);
    out += "<tr id=\"m";
    AppendNumber(row.number, out);
    out += "\"><td class=\"n\"><a href=\"" + link + "\">";
    AppendNumber(row.number, out);
    out += "</a></td><td class=\"date\">";
    AppendHtmlShownDate(row, out);
    out += "</td><td class=\"dir\">";
    out += row.received ? kReceived : kSent;
    out += "</td><td class=\"party\">";
    AppendHtmlText(row.party, out);
    out += "</td><td class=\"subject\"><a href=\"" + link + "\">";
    AppendSubject(row.subject, out);
    out += "</a></td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  AppendPager(file, page, out);
  out += "</body>\n</html>\n";
}

void AppendHtmlRowsScript(std::span<const HtmlMessage> rows, std::string& out) {
  // [number, moment as the sort uses it, the date as shown, received, party, subject]
  out += "window.mbxRows = [\n";
  std::string text;
  // Each row becomes one array, such as [7,"1998-03-17 08:15:00","1998-03-17
  // 08:15:00",1,"yamada@example","Hello"]. The comma after the last row is allowed in a JavaScript
  // array but not in JSON, so this must be loaded as a script. The strings are escaped for
  // JavaScript, not for HTML; whoever puts them into a page has to insert them as text.
  for (const HtmlMessage& row : rows) {
    out += '[';
    AppendNumber(row.number, out);
    out += ",\"";
    AppendHtmlMoment(row.date, out);
    out += "\",";
    text.clear();
    AppendShownDateText(row, text);
    AppendJsonString(text, out);
    out += row.received ? ",1," : ",0,";
    AppendJsonString(row.party, out);
    out += ',';
    AppendJsonString(row.subject, out);
    out += "],\n";
  }
  out += "];\n";
}

// Neither half writes a comma, so the caller separates the texts it puts between them. The script
// can find a message's text only by its position, so no message may be left out.
void AppendHtmlSearchTextStart(std::string& out) { out += "window.mbxText = [\n"; }
void AppendHtmlSearchTextEnd(std::string& out) { out += "];\n"; }

void AppendHtmlMessageStart(const HtmlMailFile& file, const HtmlMessage& message, std::string_view header,
                            const HtmlReplyLink& reply, std::string& out) {
  std::string title(message.subject.empty() ? "(no subject)" : message.subject);
  title += " \xE2\x80\x93 ";  // –
  title += file.name;
  AppendHead(title, "../", "message", false, out);
  AppendMessageBar(file, message, out);
  out += "<article>\n<h1>";
  AppendSubject(message.subject, out);
  out += "</h1>\n<dl class=\"fields\">\n<dt>Date</dt><dd>";
  AppendHtmlShownDate(message, out);
  out += message.received ? "</dd>\n<dt>From</dt><dd>" : "</dd>\n<dt>To</dt><dd>";
  AppendHtmlText(message.party, out);
  out += "</dd>\n<dt>Subject</dt><dd>";
  AppendHtmlText(message.subject, out);
  out += "</dd>\n";
  // Without a message there is no "In reply to" line. With one, a null reply.file means the same
  // folder and a bare "12.html"; otherwise the link climbs out first, as in "../FOLDER/12.html",
  // and the note names the other mail file.
  if (reply.message) {
    out += "<dt>In reply to</dt><dd><a rel=\"up\" href=\"";
    if (reply.file) {
      out += "../";
      AppendUrlSegment(reply.file->folder, out);
      out += '/';
    }
    out += HtmlMessagePageName(reply.message->number);
    out += "\">";
    AppendSubject(reply.message->subject, out);
    out += "</a> <span class=\"note\">(";
    if (reply.file) {
      AppendHtmlText(reply.file->name, out);
      out += ", ";
    }
    AppendHtmlShownDate(*reply.message, out);
    out += ")</span></dd>\n";
  }
  out += "<dt>Header line</dt><dd><code class=\"header\">";
  AppendHtmlText(header, out);
  // The newline right after <pre> is no part of its text: a first line that is empty stays.
  out += "</code></dd>\n</dl>\n<pre class=\"body\">\n";
}

// Closes the <pre> and <article> that AppendHtmlMessageStart left open, so it must follow that
// call and the body lines, with the same file and message for the bar to match.
void AppendHtmlMessageEnd(const HtmlMailFile& file, const HtmlMessage& message, std::string& out) {
  out += "</pre>\n</article>\n";
  AppendMessageBar(file, message, out);
  out += "</body>\n</html>\n";
}

}  // namespace mbx
