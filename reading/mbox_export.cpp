/*
 * Builds one message per mail entry from callbacks that must come in order: Entry starts it with
 * its header fields, BodyLine adds to its body, and EndEntry completes it and appends it to the
 * output. The Message-ID comes from a hash over the entry's lines, so it can be added only at the
 * end. Each conversion overwrites the shared buffer utf8_, which is why its text is used before
 * the next conversion.
 */
#include "reading/mbox_export.h"

#include "mail_file/header_line.h"
#include "reading/encoded_words.h"
#include "reading/mail_address.h"
#include "reading/message_date.h"
#include "runtime/charsets/shift_jis_utf8.h"

namespace mbx {

std::size_t MboxExport::Convert(std::string_view sjis) {
  utf8_.clear();
  return AppendUtf8FromShiftJis(sjis, utf8_);
}

void MboxExport::Entry(const MailEntry& entry) {
  number_ = entry.number;
  position_ = entry.position;
  entry_bad_ = 0;
  hash_.emplace();
  hash_->Line(entry.header);
  hash_->Line(entry.subject_line);
  const std::string_view owner = options_.owner.empty() ? kDefaultOwner : std::string_view(options_.owner);
  const std::string_view party = PartyOf(TailField(entry.header));
  address_.clear();
  AppendPartyAddress(party, address_);
  const bool received = IsReceived(entry.header);

  fields_.clear();
  Convert(party);  // its bytes are counted with the header line's
  if (received) {
    AppendAddressField("From", utf8_, address_, fields_);
    AppendAddressField("To", options_.owner_name, owner, fields_);
  } else {
    AppendAddressField("From", options_.owner_name, owner, fields_);
    AppendAddressField("To", utf8_, address_, fields_);
  }
  const std::string_view date_text = DateText(entry.header), time_text = TimeText(entry.header);
  const EntryDate date = DateOfEntry(date_text, time_text);
  date_ = date;
  fields_ += "Date: ";
  AppendMessageDate(date, options_.zone_minutes, fields_);
  fields_ += '\n';
  entry_bad_ += Convert(SubjectText(entry.subject_line));
  AppendTextField("Subject", utf8_, fields_);
  if (date.kind != EntryDate::Kind::kAsWritten) {
    raw_.assign(date_text);
    raw_ += ' ';
    raw_ += time_text;
    while (!raw_.empty() && raw_.back() == ' ') raw_.pop_back();
    Convert(raw_);  // its bytes are counted with the header line's
    AppendTextField("X-Mbxorder-Date", utf8_, fields_);
  }
  AppendTextField("X-Mbxorder-File", file_, fields_);
  entry_bad_ += Convert(entry.header);
  AppendTextField("X-Mbxorder-Header", utf8_, fields_);
  writer_.BeginMessage(received ? std::string_view(address_) : owner, date, fields_);
}

void MboxExport::BodyLine(std::string_view line) {
  // Hashed whole, before the split below, so that the ID follows the entry's own lines and not the
  // message's.
  hash_->Line(line);
  // An LF inside a line (the line rules keep it) ends a line of the message too.
  for (;;) {
    // The bytes a, LF, b give two body lines; a line ending in LF gives an empty last one, and an
    // empty line is still written once.
    const std::size_t lf = line.find('\n');
    entry_bad_ += Convert(line.substr(0, lf));
    writer_.BodyLine(utf8_);
    if (lf == std::string_view::npos) return;
    line.remove_prefix(lf + 1);
  }
}

void MboxExport::EndEntry() {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint64_t hash = hash_->Value();
  id_.assign(16, '0');
  // Four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0, so a hash of 0x1f becomes
  // fourteen zeros and 1f.
  for (std::size_t i = 0; i < 16; ++i) id_[i] = kHex[(hash >> (60 - 4 * i)) & 15];
  const std::int64_t same = ++seen_[hash];
  if (same > 1) {
    id_ += '.';
    id_ += std::to_string(same);
  }
  field_.assign("Message-ID: <");
  field_ += id_;
  field_ += "@mbxorder.invalid>\n";
  writer_.AddField(field_);
  writer_.EndMessage(out_, form_);
  ++messages_;
  bad_bytes_ += static_cast<std::int64_t>(entry_bad_);
  // Told last, when the message is in out_ and id_ and date_ describe it: the receiver may then
  // empty out_ and ask for last_id().
  if (written_) written_(number_, position_, entry_bad_);
}

}  // namespace mbx
