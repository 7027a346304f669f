/*
 * Turns mail entries into JSON objects, one to a line. JsonLines::Append cuts the fields out of
 * the entry's header and subject lines, and the text fields pass through AppendShiftJis, which
 * converts them to UTF-8 before AppendJsonString quotes them. The file name skips the conversion,
 * being UTF-8 already.
 */
#include "reading/json_line.h"

#include <cstdio>

#include "mail_file/header_line.h"
#include "reading/entry_date.h"
#include "runtime/charsets/shift_jis_utf8.h"

namespace mbx {

void AppendJsonString(std::string_view utf8, std::string& out) {
  out += '"';
  for (const char c : utf8) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the unsigned copy lets UTF-8 sequences through unchanged.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", b);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void JsonLines::AppendShiftJis(std::string_view sjis, std::string& out) {
  // Without this, the text of the field before would be repeated in front of this one.
  utf8_.clear();
  AppendUtf8FromShiftJis(sjis, utf8_);
  AppendJsonString(utf8_, out);
}

void JsonLines::Append(std::string_view file, const MailEntry& entry, std::string& out) {
  const std::string_view date_text = DateText(entry.header), time_text = TimeText(entry.header);
  const EntryDate date = DateOfEntry(date_text, time_text);
  out += "{\"file\":";
  AppendJsonString(file, out);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, ",\"n\":%lld,\"position\":%lld,\"date\":", static_cast<long long>(entry.number),
                static_cast<long long>(entry.position));
  out += numbers;
  // Both keys stay present as null, so every object has the same keys.
  if (date.kind == EntryDate::Kind::kNone) {
    out += "null,\"time\":null";
  } else {
    char moment[64];
    std::snprintf(moment, sizeof moment, "\"%04d-%02d-%02d\",\"time\":\"%02d:%02d:%02d\"", date.year, date.month,
                  date.day, date.hour, date.minute, date.second);
    out += moment;
  }
  out += IsReceived(entry.header) ? ",\"received\":true" : ",\"received\":false";
  out += ",\"party\":";
  AppendShiftJis(TailField(entry.header), out);
  out += ",\"subject\":";
  AppendShiftJis(SubjectText(entry.subject_line), out);
  out += ",\"date_text\":";
  AppendShiftJis(date_text, out);
  out += ",\"time_text\":";
  AppendShiftJis(time_text, out);
  out += "}\n";
}

}  // namespace mbx
