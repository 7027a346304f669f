// Messages written as one mbox in the mboxrd form: each message begins with a separator line
// "From SENDER DATE" (DATE in the asctime form), then its header fields, the MIME fields
//   MIME-Version: 1.0
//   Content-Type: text/plain; charset=UTF-8
//   Content-Transfer-Encoding: 8bit (quoted-printable when a line would exceed 998 bytes, holds a
//                              CR, or matches ^>*From )
// a blank line, the body and one more blank line, which a reader takes as the end of the message.
// No line written after the header matches ^>*From : such a body line goes out quoted-printable
// with its first byte encoded (=46rom, =3EFrom), so that mboxo, mboxrd and mboxcl readers alike
// show its exact text and none takes it for a separator or has to take a ">" off. Lines end in
// LF. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reading/entry_date.h"

namespace mbx {

// How a message is written: as one of an mbox, its separator line before it and a blank line
// after it; or as a file of its own (a Maildir's), without either. The rest, the quoted-printable
// form of a line matching ^>*From  among it, is the same.
enum class MessageForm { kMbox, kSingleMessage };

class MboxWriter {
 public:
  // Starts a message: its separator line's sender address and date, and its header fields
  // (whole lines, each LF-ended), which come before the MIME fields.
  void BeginMessage(std::string_view sender, const EntryDate& date, std::string_view fields);
  // The next line of the body: UTF-8, without a line end, holding no LF.
  void BodyLine(std::string_view line);
  // One more header field (a whole line, LF-ended), after those given to BeginMessage.
  void AddField(std::string_view field) { head_ += field; }
  // Appends the whole message to `out`.
  void EndMessage(std::string& out, MessageForm form = MessageForm::kMbox);

  // Whether the message begun last is written quoted-printable (known once its body is given).
  bool quoted_printable() const { return quoted_printable_; }

 private:
  static void AppendLine(std::string_view line, std::string& out);
  void AppendQuotedPrintable(std::string_view line, std::string& out) const;

  std::string head_;  // the separator line and the header fields
  std::string body_;  // the body lines, each LF-ended
  bool quoted_printable_ = false;
};

// Whether a line written into an mbox would be taken for a separator, or for a quoted one that an
// mboxrd reader unquotes: it matches ^>*From .
bool NeedsFromQuote(std::string_view line);

}  // namespace mbx
