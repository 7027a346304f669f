// The entries of a mail file as messages of an mbox (MboxWriter), one message per entry:
//   From:, To:  the party (the field from column 53) as display name, with its address or a
//               placeholder (mail_address.h), and the owner: From the party for a received
//               entry, To the party for a sent one;
//   Date:       the moment the sort uses (EntryDate) in the given zone; 1900-01-01 00:00:00 when
//               the fields give none; X-Mbxorder-Date: the raw date and time fields, when they do
//               not spell that moment;
//   Subject:    the subject text; X-Mbxorder-File: the mail file's name; X-Mbxorder-Header: the
//               entry's header line;
//   Message-ID: <HASH@mbxorder.invalid>, HASH the 16 hexadecimal digits of the hash of the entry's
//               bytes as a run writes them (entry_text.h), so that a message keeps its ID when a
//               run sorts the file and in any copy of it; the second entry of a file with the
//               same bytes gets HASH.2, the third HASH.3, in file order;
//   the body:   every line of the entry after its subject line, split also at each LF byte in it.
// Text is converted from Shift-JIS to UTF-8 with U+FFFD for each bad byte, which are counted.
// Pure: the messages are appended to a string.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "mail_file/entry_text.h"
#include "mail_file/mail_entries.h"
#include "reading/entry_date.h"
#include "reading/mbox_writer.h"

namespace mbx {

struct ExportOptions {
  int zone_minutes = 9 * 60;  // the zone these mail files were written in, +0900
  std::string owner;          // the owner's address; empty for the placeholder
  std::string owner_name;     // the owner's display name (UTF-8); empty for none
};

class MboxExport : public EntrySink {
 public:
  // Told after each message is appended: its entry's number and position, and how many of its
  // bytes became U+FFFD.
  using Written = std::function<void(std::int64_t number, std::int64_t position, std::size_t bad_bytes)>;

  // `file` is the mail file's name in UTF-8; messages go to the end of `out`, in `form`.
  MboxExport(const ExportOptions& options, std::string_view file, std::string& out, Written written = nullptr,
             MessageForm form = MessageForm::kMbox)
      : options_(options), file_(file), out_(out), written_(std::move(written)), form_(form) {}

  void Entry(const MailEntry& entry) override;
  void BodyLine(std::string_view line) override;
  void EndEntry() override;

  std::int64_t messages() const { return messages_; }
  std::int64_t bad_bytes() const { return bad_bytes_; }
  // Of the message appended last: its Message-ID without the brackets and the domain ("HASH",
  // "HASH.2") and its date.
  const std::string& last_id() const { return id_; }
  const EntryDate& last_date() const { return date_; }

 private:
  std::size_t Convert(std::string_view sjis);  // into utf8_

  const ExportOptions& options_;
  std::string file_;
  std::string& out_;
  Written written_;
  MessageForm form_;
  MboxWriter writer_;
  std::optional<EntryTextHash> hash_;
  std::unordered_map<std::uint64_t, std::int64_t> seen_;  // how many entries had each hash so far
  std::string id_, field_;
  EntryDate date_;
  std::string fields_, utf8_, address_, raw_;  // kept between entries: no allocation per entry
  std::int64_t number_ = 0, position_ = 0;
  std::size_t entry_bad_ = 0;
  std::int64_t messages_ = 0, bad_bytes_ = 0;
};

}  // namespace mbx
