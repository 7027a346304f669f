// The index a fresh build would make of a text, gathered from its lines as they go by: while the
// text is read for the index update, or while a new text is written. With it the indexes of the
// mail file can be written without reading the file again. A fresh build takes every header line
// that is not the subject line of the header line before it; the line after a header line is
// its subject line (none when the header line ends the text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mbx {

class FreshIndex {
 public:
  // The next line of the text, starting at `position`; `plain` when it was its bytes followed by
  // CR LF (see plain_lines.h).
  void Line(std::string_view line, std::int64_t position, bool plain);
  // The next lines are entry `i` of the text `from` was gathered of, a plain entry (see
  // entry_plain), moved to `position` with its bytes: its header line and title record come along
  // unchanged, and nothing in it needs a look. Given between entries only (no header line waiting
  // for its subject line).
  void MovedEntry(const FreshIndex& from, std::size_t i, std::int64_t position);
  // Whether the next line must be given whole: it is a subject line. Otherwise plain lines that do
  // not begin with 'M' or 'm' may be passed over unseen.
  bool WantsNextLine() const { return pending_; }
  // The text has ended: a header line waiting for its subject line gets an empty one.
  void Finish();
  // Forgets every line, keeping the memory for the next text.
  void Clear();
  // Forgets the lines from `position` on, the start of an entry: what was gathered before it is
  // kept, as the start of a text that goes on from there with other lines.
  void KeepBefore(std::int64_t position);
  // Becomes what `from` gathered before `position`, as KeepBefore leaves it, copying only that.
  void CopyBefore(const FreshIndex& from, std::int64_t position);

  // Whether rewriting the text in the same order would give back its bytes: every line seen was
  // plain, the text ends in CR LF (or is empty), and its last line is not a header line alone
  // (the rewrite writes an empty subject line after that one).
  bool plain() const { return plain_; }
  // Where the first line begins that the rewrite writes differently (one that is not plain, or a
  // header line alone at the end); kNoChange when there is none.
  static constexpr std::int64_t kNoChange = INT64_MAX;
  std::int64_t first_change() const { return first_change_; }
  bool text_empty() const { return text_empty_; }

  // The header lines in text order, each with its title record (the title records of all but the
  // stopping one, see below).
  std::size_t count() const { return positions_.size(); }
  std::int64_t position(std::size_t i) const { return positions_[i]; }
  std::string_view title(std::size_t i) const;
  // Whether entry `i`, from its header line up to the next header line taken or the end of the
  // text, was plain lines only (the last one ending in CR LF), and not a header line alone at the
  // end: the rewrite gives back its bytes wherever it goes, and there it has the same title record.
  bool entry_plain(std::size_t i) const { return changed_[i] == 0; }
  // How many header lines have their title record: all but a stopping one (see below) and one
  // past the most a count can hold; the records of the first `n` of them, back to back.
  std::size_t titled() const;
  std::string_view titles(std::size_t n) const;
  // A fresh build stops at a header line whose title record cannot be made (its tail field is too
  // long): that one is kept whole, nothing after it is gathered, and the build repeats the stop.
  bool stops() const { return stop_ != kNoStop; }
  std::size_t stop_index() const { return stop_; }
  const std::string& stop_line() const { return stop_line_; }

 private:
  static constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
  // More headers than a count can hold stop the build too.
  static constexpr std::size_t kMostHeaders = 32768;
  void Header(std::string_view line, std::int64_t position);
  void Reserve();
  void Subject(std::string_view line);

  std::vector<std::int64_t> positions_;
  std::vector<std::uint8_t> changed_;  // of each header line's entry: a line in it was not plain
  std::string titles_;      // one record per header line, back to back
  std::string record_;      // the title record being made
  bool pending_ = false;    // the last header line waits for its subject line
  bool plain_ = true;
  std::int64_t first_change_ = kNoChange;
  bool text_empty_ = true;
  bool full_ = false;       // nothing more is gathered
  std::size_t stop_ = kNoStop;
  std::string stop_line_;
};

}  // namespace mbx
