#include "ordering/fresh_index.h"

#include <algorithm>
#include <cstring>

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

void FreshIndex::Header(std::string_view line, std::int64_t position) {
  if (full_) return;
  if (positions_.empty()) {
    // At most this much, ever: reserved once, so that the records are never copied as they grow
    // (and only the part used takes memory).
    positions_.reserve(kMostHeaders);
    titles_.reserve(kMostHeaders * kTitleRecordSize);
  }
  positions_.push_back(position);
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
}

void FreshIndex::PlainLines(std::string_view lines, std::int64_t position,
                            const std::vector<std::uint32_t>& m_lines) {
  const char* const begin = lines.data();
  const char* const end = begin + lines.size();
  const char* p = begin;
  std::size_t next = 0;  // in m_lines
  while (p != end) {
    if (!pending_) {
      // The next line from p on that may be a header line.
      while (next < m_lines.size() && begin + m_lines[next] < p) ++next;
      if (next == m_lines.size()) break;
      p = begin + m_lines[next];
    }
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    const char* line_end = cr ? cr : end;  // whole lines: a CR LF ends each
    Line(std::string_view(p, static_cast<std::size_t>(line_end - p)), position + (p - begin), true);
    p = cr ? cr + 2 : end;
  }
  if (!lines.empty()) text_empty_ = false;
}

void FreshIndex::Clear() {
  positions_.clear();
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
  titles_.resize(std::min(titles_.size(), keep * kTitleRecordSize));
  if (stop_ != kNoStop && stop_ >= keep) {
    stop_ = kNoStop;
    stop_line_.clear();
  }
  full_ = stop_ != kNoStop || positions_.size() == kMostHeaders;
  pending_ = false;  // an entry before `position` has its subject line before it too
  plain_ = true;
  first_change_ = kNoChange;
  text_empty_ = position <= 1;
}

void FreshIndex::Finish() {
  if (!pending_) return;
  plain_ = false;
  first_change_ = std::min(first_change_, positions_.back());
  Subject(std::string_view());
}

}  // namespace mbx
