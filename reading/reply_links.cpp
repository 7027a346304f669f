#include "reading/reply_links.h"

#include <algorithm>
#include <tuple>

namespace mbx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The length of the "Re:", "Re[N]:" (with blanks before the colon) at the start of `text`; 0 when
// there is none.
std::size_t ReplyMark(std::string_view text) {
  if (text.size() < 3 || (text[0] != 'R' && text[0] != 'r') || (text[1] != 'E' && text[1] != 'e')) return 0;
  std::size_t i = 2;
  if (text[i] == '[') {
    const std::size_t digits = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || i == text.size() || text[i] != ']') return 0;
    ++i;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

}  // namespace

std::optional<std::string_view> RepliedSubject(std::string_view subject) {
  std::string_view rest = WithoutBlanks(subject);
  bool reply = false;
  for (std::size_t mark; (mark = ReplyMark(rest)) > 0;) {
    rest = WithoutBlanks(rest.substr(mark));
    reply = true;
  }
  // A bare "Re:" names no subject to answer.
  if (!reply || rest.empty()) return std::nullopt;
  return rest;
}

std::vector<std::int64_t> ReplyTargets(const std::vector<ReplyCandidate>& messages) {
  const std::size_t count = messages.size();
  std::vector<std::string_view> subjects(count);
  for (std::size_t i = 0; i < count; ++i) subjects[i] = WithoutBlanks(messages[i].subject);
  // "Earlier": by moment, then by the order read.
  const auto when = [&](std::size_t i) { return std::make_tuple(messages[i].moment, i); };
  // All messages by subject and time, and by subject, file and time.
  std::vector<std::size_t> by_subject(count), by_file(count);
  for (std::size_t i = 0; i < count; ++i) by_subject[i] = by_file[i] = i;
  std::sort(by_subject.begin(), by_subject.end(), [&](std::size_t a, std::size_t b) {
    return std::make_tuple(subjects[a], when(a)) < std::make_tuple(subjects[b], when(b));
  });
  std::sort(by_file.begin(), by_file.end(), [&](std::size_t a, std::size_t b) {
    return std::make_tuple(subjects[a], messages[a].file, when(a)) < std::make_tuple(subjects[b], messages[b].file, when(b));
  });

  std::vector<std::int64_t> targets(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> replied = RepliedSubject(messages[i].subject);
    if (!replied) continue;
    const auto moment = when(i);
    // The last message before this one in its own file with that subject...
    const auto own_end = std::lower_bound(by_file.begin(), by_file.end(), i, [&](std::size_t a, std::size_t) {
      return std::make_tuple(subjects[a], messages[a].file, when(a)) < std::make_tuple(*replied, messages[i].file, moment);
    });
    if (own_end != by_file.begin()) {
      const std::size_t j = *(own_end - 1);
      if (subjects[j] == *replied && messages[j].file == messages[i].file) {
        targets[i] = static_cast<std::int64_t>(j);
        continue;
      }
    }
    // ... else the last before it with that subject at all: none of its own file is, so it is
    // another file's.
    const auto all_end = std::lower_bound(by_subject.begin(), by_subject.end(), i, [&](std::size_t a, std::size_t) {
      return std::make_tuple(subjects[a], when(a)) < std::make_tuple(*replied, moment);
    });
    if (all_end != by_subject.begin()) {
      const std::size_t j = *(all_end - 1);
      if (subjects[j] == *replied) targets[i] = static_cast<std::int64_t>(j);
    }
  }
  return targets;
}

}  // namespace mbx
