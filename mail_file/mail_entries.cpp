#include "mail_file/mail_entries.h"

#include "mail_file/header_line.h"

namespace mbx {

void EntrySplitter::Begin(std::string_view subject_line) {
  pending_ = false;
  in_entry_ = true;
  sink_.Entry({++count_, header_position_, header_, subject_line});
}

void EntrySplitter::Line(std::string_view line, std::int64_t position) {
  if (pending_) {
    Begin(line);  // the line after a header line is its subject line, even a header line
    return;
  }
  if (IsHeaderLine(line)) {
    if (in_entry_) sink_.EndEntry();
    in_entry_ = false;
    header_.assign(line);  // the buffer is kept: no allocation once it is large enough
    header_position_ = position;
    pending_ = true;
    if (first_header_ == 0) first_header_ = position;
    return;
  }
  if (in_entry_ && body_) sink_.BodyLine(line);
}

void EntrySplitter::Finish() {
  if (pending_) Begin(std::string_view());
  if (in_entry_) sink_.EndEntry();
  in_entry_ = false;
}

BytesOutsideEntries ReadMailEntries(MailReader& reader, EntrySink& sink, bool body) {
  EntrySplitter splitter(sink, body);
  std::string scratch;
  reader.SetPosition(1);
  while (!reader.AtEnd()) {
    if (!splitter.WantsNextLine()) {
      reader.SkipPlainLines();
      if (reader.AtEnd()) break;
    }
    const std::int64_t position = reader.CurrentPosition();
    splitter.Line(reader.ReadLine(scratch), position);
  }
  splitter.Finish();
  // The position now stands on the 1Ah that ends the text, or just past the file's last byte.
  const std::int64_t end_of_text = reader.CurrentPosition() - 1;
  BytesOutsideEntries outside;
  outside.before_first_header = splitter.first_header() ? splitter.first_header() - 1 : end_of_text;
  // (A writer that ignores the lock may have made the file longer than it was when it was opened.)
  outside.after_end_of_text = reader.Length() > end_of_text ? reader.Length() - end_of_text : 0;
  return outside;
}

}  // namespace mbx
