// The indexes a fresh build writes of a mail file, worked out in the tests from the line rules
// and the record layouts written out plainly, and RunBothWays, which holds a run of the program to
// them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mail_file/header_line.h"
#include "mail_file/offset_index.h"
#include "test_support.h"

namespace mbx::testing {

// The 80-byte title record of a header line and the subject line after it: the direction mark
// ("受▼ " for "Mail" exactly, else "送△ "), the trimmed tail field padded with blanks to 28
// bytes, then the trimmed subject text, the whole cut or padded with blanks to 80 bytes. The
// tail field must fit.
inline std::string ReferenceTitleRecord(std::string_view header, std::string_view subject_line) {
  std::string record = IsReceived(header) ? "\x8E\xF3\x81\xA5 " : "\x91\x97\x81\xA2 ";
  std::string tail(TailField(header));
  tail.resize(28, ' ');
  record += tail;
  record += SubjectText(subject_line);
  record.resize(80, ' ');
  return record;
}

// The lines of a text and the position of each, by the line rules: the text ends at the first
// 1Ah; NUL bytes are dropped; a CR (or CR LF) ends a line, but not a CR after an LF, which stays
// in the line.
struct Line {
  std::string text;
  std::int64_t position;
};
inline std::vector<Line> ReferenceLines(const std::string& bytes) {
  std::vector<Line> lines;
  const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
  std::size_t i = 0;
  while (i < end) {
    Line line{"", static_cast<std::int64_t>(i) + 1};
    while (i < end) {
      const char c = bytes[i];
      if (c == '\0') {
        ++i;
      } else if (c == '\r' && !(line.text.size() > 0 && line.text.back() == '\n')) {
        ++i;
        if (i < end && bytes[i] == '\n') ++i;
        break;
      } else {
        line.text += c;
        ++i;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines a fresh build takes for header lines: each header line that is not the subject line
// of the one taken before it.
inline std::vector<std::size_t> TakenHeaders(const std::vector<Line>& lines) {
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsHeaderLine(lines[i].text)) taken.push_back(i++);
  }
  return taken;
}

// The bytes of both indexes a fresh build of `text` writes, and the fatal error it stops with (0
// when none): 63 at a header line past the 32767th, 5 at one whose tail field does not fit a title
// record; the records before the stop are written.
struct ReferenceIndex {
  std::string offsets, titles;
  int stop = 0;
};
inline ReferenceIndex ReferenceIndexOf(const std::string& text) {
  ReferenceIndex index;
  const std::vector<Line> lines = ReferenceLines(text);
  std::size_t count = 0;
  for (const std::size_t i : TakenHeaders(lines)) {
    index.stop = count == 32767 ? 63 : TailField(lines[i].text).size() > 28 ? 5 : 0;
    if (index.stop != 0) break;
    index.offsets += EncodePosition(static_cast<std::int32_t>(lines[i].position));
    index.titles += ReferenceTitleRecord(lines[i].text, i + 1 < lines.size() ? lines[i + 1].text : "");
    ++count;
  }
  return index;
}

// Both ways of building the indexes: `run`, a run of the program over the mail files of `dir`,
// which writes them from what it gathered of each new text, and the reference above. A run that
// ends well must leave each mail file B.ML the indexes B.v$$ and B.t$$ the reference builds of its
// text; so must one that stops where the reference stops (5 or 63; the directory then holds that
// one mail file), and a run must stop so when the reference does. A run that ends otherwise (a
// fault, a refusal) ended before the indexes, and its caller checks its status. Returns the
// run's status.
inline int RunBothWays(const std::string& dir, const std::string& context, const std::function<int()>& run) {
  const int status = run();
  std::map<std::string, ReferenceIndex> expected;
  int stop = 0;
  for (const auto& [name, bytes] : DirectoryFiles(dir)) {
    if (!name.ends_with(".ML")) continue;
    const ReferenceIndex& index = expected[dir + "/" + name.substr(0, name.size() - 3)] = ReferenceIndexOf(bytes);
    stop = std::max(stop, index.stop);
  }
  if (status != 0 && status != stop) return status;
  EXPECT_EQ(status, stop) << context << ": a fresh build of the text stops so";
  for (const auto& [base, index] : expected) {
    EXPECT_TRUE(Exists(base + ".v$$") && Exists(base + ".t$$")) << context << ": " << base;
    EXPECT_TRUE(ReadFile(base + ".v$$") == index.offsets) << context << ": offsets of " << base;
    EXPECT_TRUE(ReadFile(base + ".t$$") == index.titles) << context << ": titles of " << base;
  }
  return status;
}

}  // namespace mbx::testing
