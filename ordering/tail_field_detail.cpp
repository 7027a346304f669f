/*
 * Composes the message for a tail field that is too long and raises the fatal error with it,
 * scanning the mail file from its start for CR and LF bytes before the error is raised.
 */
#include "ordering/tail_field_detail.h"

#include "mail_file/mail_reader.h"
#include "mail_file/title_record.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

// 1234567 as "1,234,567".
std::string WithThousands(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: 1234567 gets commas before indexes 1 and 4, and the test on
    // i keeps 123456 from starting with one.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

std::string TailFieldDetail(FileSystem& fs, const std::string& path, std::int32_t position, std::string_view line) {
  std::string detail = "header line at position " + std::to_string(position) + ": sender field of " +
                       WithThousands(TrimmedTailSize(line)) + " bytes, at most " +
                       std::to_string(kTailFieldWidth) + " fit";
  MailReader mail(fs, path);
  bool has_cr = false, has_lf = false;
  // Positions start at 1, so Length() is the last byte's; a single CR rules the hint out and ends
  // the scan.
  for (std::int64_t at = 1; at <= mail.Length() && !has_cr;) {
    const std::string_view bytes = mail.ReadBytes(at, static_cast<std::size_t>(mail.Length() + 1 - at));
    // An empty read would leave `at` where it is and the loop would never end.
    if (bytes.empty()) break;
    has_cr = bytes.find('\r') != std::string_view::npos;
    has_lf = has_lf || bytes.find('\n') != std::string_view::npos;
    at += static_cast<std::int64_t>(bytes.size());
  }
  if (has_lf && !has_cr) {
    detail += "; the file has no CR bytes: its lines end in LF alone, which this format does not allow";
  }
  return detail;
}

void StopAtLongTailField(FileSystem& fs, const std::string& path, std::int32_t position, std::string_view line) {
  FatalError(5, TailFieldDetail(fs, path, position, line), CallSite{0x53E0, 0x002B});
}

}  // namespace mbx
