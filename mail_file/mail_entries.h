// The entries of a mail file's text, found by the index builder's rules (the ones FreshIndex
// follows), so that a reader sees the entries a fresh index would list, whether or not the index
// files are up to date: a header line that is not the subject line of the header line before it
// begins an entry; the line right after it is its subject line (none when the header line ends
// the text); every line after that, up to the next header line that begins an entry, is its body.
// Text before the first header line, and the bytes from the first 1Ah on, belong to no entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail_file/mail_reader.h"

namespace mbx {

struct MailEntry {
  std::int64_t number = 0;    // 1-based, in file order
  std::int64_t position = 0;  // of its header line, 1-based
  std::string_view header;
  std::string_view subject_line;  // empty when the header line ends the text
};

// What a reader of the entries is given, in file order. The views last until the call returns.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // An entry's header and subject lines.
  virtual void Entry(const MailEntry& entry) = 0;
  // The next line of the body of the entry given last.
  virtual void BodyLine(std::string_view) {}
  // The entry given last has no more lines.
  virtual void EndEntry() {}
};

// Splits a text, given line by line, into entries. Pure.
class EntrySplitter {
 public:
  // With `body` false, no body line is passed on.
  EntrySplitter(EntrySink& sink, bool body) : sink_(sink), body_(body) {}
  // The next line of the text, which starts at `position`.
  void Line(std::string_view line, std::int64_t position);
  // The text has ended: a header line still waiting for its subject line begins an entry without one.
  void Finish();
  // Whether the next line must be given: it is a subject line, or a body line that is wanted.
  // Otherwise only the lines that may be header lines (those beginning with 'M' or 'm') matter.
  bool WantsNextLine() const { return pending_ || (body_ && in_entry_); }
  // The position of the first header line; 0 when there is none.
  std::int64_t first_header() const { return first_header_; }

 private:
  void Begin(std::string_view subject_line);

  EntrySink& sink_;
  bool body_;
  std::string header_;  // the header line waiting for its subject line
  std::int64_t header_position_ = 0;
  bool pending_ = false;
  bool in_entry_ = false;
  std::int64_t count_ = 0;
  std::int64_t first_header_ = 0;
};

// The bytes of a mail file that belong to no entry.
struct BytesOutsideEntries {
  std::int64_t before_first_header = 0;  // the whole text when it has no header line
  std::int64_t after_end_of_text = 0;    // from the first 1Ah to the end of the file
};

// Reads the text of `reader` from its first byte into `sink`. Without `body`, the lines that are
// neither header lines nor subject lines are crossed unseen, at memory speed.
BytesOutsideEntries ReadMailEntries(MailReader& reader, EntrySink& sink, bool body);

}  // namespace mbx
