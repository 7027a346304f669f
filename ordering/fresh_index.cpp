/*
 * Collects header positions, a changed mark per entry and fixed-size title records, back to back
 * in one string, as a text's lines go by. Line hands a line to Subject while a header waits,
 * otherwise to Header if it is a header line, so one line begins a record in record_ and the next
 * completes it. Once full_ is set no more headers are taken, but the plain and changed marks are
 * still kept up.
 */
#include "ordering/fresh_index.h"

#include <algorithm>

#include "mail_file/header_line.h"
#include "mail_file/title_record.h"

namespace mbx {

std::string_view FreshIndex::title(std::size_t i) const {
  return std::string_view(titles_).substr(i * kTitleRecordSize, kTitleRecordSize);
}

std::size_t FreshIndex::titled() const { return titles_.size() / kTitleRecordSize; }

std::string_view FreshIndex::titles(std::size_t n) const {
  return std::string_view(titles_).substr(0, n * kTitleRecordSize);
}

// At most this much, ever: reserved once, so that the records are never copied as they grow (and
// only the part used takes memory).
void FreshIndex::Reserve() {
  if (positions_.capacity() >= kMostHeaders && titles_.capacity() >= kMostHeaders * kTitleRecordSize) return;
  positions_.reserve(kMostHeaders);
  changed_.reserve(kMostHeaders);
  titles_.reserve(kMostHeaders * kTitleRecordSize);
}

void FreshIndex::Header(std::string_view line, std::int64_t position) {
  if (full_) return;
  if (positions_.empty()) Reserve();
  positions_.push_back(position);
  changed_.push_back(0);
  // The 32768th header gets a position but no title record: CountHeader must still meet it to
  // raise the overflow error.
  if (positions_.size() == kMostHeaders) {
    full_ = true;
    return;
  }
  if (!TrySetTitleHead(record_, line)) {
    stop_ = positions_.size() - 1;
    stop_line_.assign(line);
    full_ = true;
    return;
  }
  pending_ = true;
}

void FreshIndex::MovedEntry(const FreshIndex& from, std::size_t i, std::int64_t position) {
  if (positions_.empty()) Reserve();
  text_empty_ = false;
  positions_.push_back(position);
  changed_.push_back(0);
  titles_.append(from.title(i));
}

void FreshIndex::Subject(std::string_view line) {
  pending_ = false;
  CompleteTitleRecord(record_, line);
  titles_ += record_;
}

void FreshIndex::Line(std::string_view line, std::int64_t position, bool plain) {
  text_empty_ = false;
  plain_ = plain_ && plain;
  if (!plain && first_change_ == kNoChange) first_change_ = position;
  if (pending_) {
    Subject(line);
  } else if (IsHeaderLine(line)) {
    Header(line, position);
  }
  // Done after Header has added its entry, so a header line that is not plain marks its own entry
  // and not the one before.
  if (!plain && !changed_.empty()) changed_.back() = 1;
}

void FreshIndex::Clear() {
  positions_.clear();
  changed_.clear();
  titles_.clear();
  pending_ = false;
  plain_ = true;
  first_change_ = kNoChange;
  text_empty_ = true;
  full_ = false;
  stop_ = kNoStop;
  stop_line_.clear();
}

void FreshIndex::KeepBefore(std::int64_t position) {
  const auto keep = static_cast<std::size_t>(std::lower_bound(positions_.begin(), positions_.end(), position) - positions_.begin());
  positions_.resize(keep);
  changed_.resize(keep);
  Reserve();
  // A stopping or 32768th header has no record, so `keep` can exceed the records held; without the
  // minimum, resize would pad with zero bytes.
  titles_.resize(std::min(titles_.size(), keep * kTitleRecordSize));
  if (stop_ != kNoStop && stop_ >= keep) {
    stop_ = kNoStop;
    stop_line_.clear();
  }
  full_ = stop_ != kNoStop || positions_.size() == kMostHeaders;
  pending_ = false;  // an entry before `position` has its subject line before it too
  // From here plain_ and first_change_ speak only of lines still to come; kept entries retain
  // their marks in changed_.
  plain_ = true;
  first_change_ = kNoChange;
  text_empty_ = position <= 1;
}

void FreshIndex::CopyBefore(const FreshIndex& from, std::int64_t position) {
  const auto keep = std::lower_bound(from.positions_.begin(), from.positions_.end(), position) - from.positions_.begin();
  // `from` must be another object, since this empties the index before the copy.
  Clear();
  Reserve();
  positions_.assign(from.positions_.begin(), from.positions_.begin() + keep);
  changed_.assign(from.changed_.begin(), from.changed_.begin() + keep);
  titles_.assign(from.titles_, 0, std::min(from.titles_.size(), static_cast<std::size_t>(keep) * kTitleRecordSize));
  stop_ = from.stop_;
  stop_line_ = from.stop_line_;
  // Drops the stop copied above when it lies at or past `position`, and sets full_ to match.
  KeepBefore(position);
}

void FreshIndex::Finish() {
  if (!pending_) return;
  plain_ = false;
  changed_.back() = 1;  // the rewrite gives it a subject line
  // kNoChange is the largest value, so the minimum also works when nothing changed earlier.
  first_change_ = std::min(first_change_, positions_.back());
  Subject(std::string_view());
}

}  // namespace mbx
