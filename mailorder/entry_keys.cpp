#include "mailorder/entry_keys.h"

#include <algorithm>
#include <string>

#include "mailorder/header_line.h"
#include "mailorder/mail_reader.h"

namespace mbx {

EntryKeys ReadEntryKeys(RunContext& context, const MailFileNames& names, const IndexedEntries& entries) {
  EntryKeys keys;
  if (entries.positions.size() < 2) return keys;  // nothing to order
  context.Begin("key reading");
  FileSystem& fs = context.file_system;
  MailReader mail(fs, names.Mail(fs));
  const std::vector<std::int32_t>& positions = entries.positions;
  keys.texts.resize(positions.size());
  std::string scratch;
  // The positions ascend, so the file is read ahead in full and most header lines are already in
  // the buffer.
  for (std::size_t r = 0; r < positions.size(); ++r) {
    mail.SetPosition(positions[r]);
    const std::string_view line = mail.ReadLine(scratch);
    const std::string_view date = DateText(line);
    const std::string_view time = TimeText(line);
    KeyText& text = keys.texts[r];
    std::copy(date.begin(), date.end(), text.bytes);
    std::copy(time.begin(), time.end(), text.bytes + 8);
    text.date_size = static_cast<std::uint8_t>(date.size());
    text.time_size = static_cast<std::uint8_t>(time.size());
  }
  keys.last_is_lone = mail.AtEnd();
  mail.Close();
  return keys;
}

}  // namespace mbx
