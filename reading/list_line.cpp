/*
 * Formats mail entries as fixed columns of Shift-JIS text. AppendListLine writes the number,
 * moment, direction and party, then the subject, which it cuts last because its room depends on
 * what the earlier columns took. AppendShownText returns the columns it used, and Pad fills up
 * from that count.
 */
#include "reading/list_line.h"

#include <cstdio>

#include "mail_file/header_line.h"
#include "reading/entry_date.h"
#include "runtime/charsets/shift_jis_utf8.h"

namespace mbx {
namespace {

constexpr std::string_view kReceived = "\x8E\xF3";  // 受
constexpr std::string_view kSent = "\x91\x97";      // 送
constexpr std::size_t kDateColumns = 10, kTimeColumns = 8;


// Never cuts: text wider than `wanted` stays whole and moves the rest of the line to the right.
void Pad(std::string& out, std::size_t columns, std::size_t wanted) {
  if (columns < wanted) out.append(wanted - columns, ' ');
}

}  // namespace

std::size_t AppendShownText(std::string_view sjis, std::string& out) {
  std::size_t i = 0;
  while (i < sjis.size()) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    const std::size_t size = ShiftJisCharacterSize(sjis.substr(i));
    // Only one byte is replaced, so the byte after a broken lead byte is looked at afresh and may
    // begin a character of its own.
    if (size == 0 || b < 0x20 || b == 0x7F) {
      out += '?';
      ++i;
    } else {
      out.append(sjis.substr(i, size));
      i += size;
    }
  }
  return i;  // every byte kept, or replaced by one
}

std::size_t ListPartyWidth(std::string_view header) { return TailField(header).size(); }

void AppendListHeading(std::string_view name, std::string& out) {
  AppendShownText(name, out);
  out += ":\n";
}

void AppendListLine(const MailEntry& entry, const ListColumns& columns, std::string& out) {
  // `out` may already hold earlier lines, so widths and trimming are measured from here.
  const std::size_t start = out.size();
  char number[24];
  std::snprintf(number, sizeof number, "%*lld ", static_cast<int>(columns.number_width),
                static_cast<long long>(entry.number));
  out += number;

  const std::string_view date_text = DateText(entry.header), time_text = TimeText(entry.header);
  const EntryDate date = DateOfEntry(date_text, time_text);
  if (date.kind == EntryDate::Kind::kNone) {
    Pad(out, AppendShownText(date_text, out), kDateColumns);
    out += ' ';
    Pad(out, AppendShownText(time_text, out), kTimeColumns);
    out += '?';
  } else {
    char moment[32];
    std::snprintf(moment, sizeof moment, "%04d-%02d-%02d %02d:%02d:%02d%c", date.year, date.month, date.day,
                  date.hour, date.minute, date.second, date.kind == EntryDate::Kind::kCarried ? '*' : ' ');
    out += moment;
  }
  out += ' ';
  out += IsReceived(entry.header) ? kReceived : kSent;
  out += ' ';
  // A column of parties that are all empty takes no room.
  const std::size_t party = AppendShownText(TailField(entry.header), out);
  if (party > 0 || columns.party_width > 0) {
    Pad(out, party, columns.party_width);
    out += ' ';
  }

  const std::size_t subject_start = out.size();
  AppendShownText(SubjectText(entry.subject_line), out);
  // With a width of 80 and a subject starting at column 45, 35 columns are left. If the earlier
  // columns already exceed the width, the room is 0 rather than a wrapped unsigned difference, and
  // those columns stay uncut.
  if (columns.width > 0) {
    // Whole characters, as many as fit (the shown text holds characters and "?" only).
    const std::size_t room = columns.width > subject_start - start ? columns.width - (subject_start - start) : 0;
    std::size_t end = subject_start;
    while (end < out.size()) {
      const std::size_t size = ShiftJisCharacterSize(std::string_view(out).substr(end));
      // A two-byte character with one column left is dropped whole: three of them in a room of 5
      // leave two, 4 columns wide.
      if (end + size - subject_start > room) break;
      end += size;
    }
    out.resize(end);
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += '\n';
}

}  // namespace mbx
