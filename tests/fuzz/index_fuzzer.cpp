// The line reader and BuildIndexes on arbitrary mail files with arbitrary existing offset
// indexes: no crash, no undefined behaviour, and afterwards every offset record points at a line
// of the text that is a header line, in increasing order, with one title record each. What the
// update gathered for a fresh build writes the same indexes (or stops the same way) as a fresh
// build that reads the file, and it knows whether the text is plain CR LF lines.
//
// Input: the first byte gives k (0..7), the next 4k bytes are the existing offset index, the rest
// is the mail file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mailorder/build_indexes.h"
#include "mailorder/offset_index.h"
#include "mailorder/header_line.h"
#include "runtime/console.h"
#include "runtime/fatal_error.h"

namespace {

class NullSink : public mbx::ByteSink {
 public:
  void Write(std::string_view) override {}
};

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory of its own for the whole run, removed at exit.
char g_directory[] = "/tmp/mbxfuzz.XXXXXX";

const std::string& Directory() {
  static const std::string dir = [] {
    std::string made = mkdtemp(g_directory);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_directory, ignored);
    });
    return made;
  }();
  return dir;
}

// Whether rewriting the text gives back its bytes: up to its end (the first 1Ah), every CR, LF
// and NUL is part of a CR LF pair, it is empty or ends in CR LF, and its last line is not a
// header line alone (the rewrite writes an empty subject line after that one).
bool TextIsPlain(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, std::min(bytes.find('\x1A'), bytes.size()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
      ++i;
    } else if (c == '\n' || c == '\0') {
      return false;
    }
  }
  if (!text.empty() && !(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")) return false;
  // The lines are then what stands between the CR LF pairs. A header line is taken unless it is
  // the subject line of the one taken before it.
  bool wants_subject = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    wants_subject = !wants_subject && mbx::IsHeaderLine(text.substr(start, end - start));
    start = end + 2;
  }
  return !wants_subject;
}

// Writes one mail file's indexes afresh, one way or the other; the fatal error number, or 0.
int Rebuild(const std::function<void()>& build) {
  try {
    build();
  } catch (const mbx::FatalErrorException& error) {
    return error.number();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t k = static_cast<std::uint8_t>(input[0]) % 8;
  if (size < 1 + 4 * k) return 0;
  const std::string base = Directory() + "/BOX";
  WriteFile(base + ".ml", input.substr(1 + 4 * k));
  WriteFile(base + ".v$$", input.substr(1, 4 * k));
  WriteFile(base + ".t$$", std::string(80 * k, 'x'));

  NullSink sink;
  mbx::Console console(25, false, sink, "");
  mbx::RunContext context(mbx::RealFileSystem(), console);
  mbx::IndexedEntries entries;
  try {
    entries = mbx::BuildIndexes(context, base);
  } catch (const mbx::FatalErrorException& error) {
    // A tail field too long for its title record is the only way these files can stop it.
    if (error.number() != 5) std::abort();
    return 0;
  }

  const std::string offsets = ReadFile(base + ".v$$");
  if (offsets.size() % 4 != 0) std::abort();
  if (ReadFile(base + ".t$$").size() != offsets.size() / 4 * 80) std::abort();
  mbx::MailReader mail(mbx::RealFileSystem(), base + ".ml");
  std::vector<std::int32_t> positions;
  for (std::size_t i = 0; i < offsets.size(); i += 4) positions.push_back(mbx::DecodePosition(offsets.substr(i, 4)));
  if (entries.positions != positions) std::abort();
  if (!mbx::IndexMatchesMailFile(mail, positions)) std::abort();
  mail.Close();

  if (entries.fresh.plain() != TextIsPlain(input.substr(1 + 4 * k))) std::abort();
  const mbx::MailFileNames names(base);
  const auto rebuilt = [&](const std::function<void()>& build, std::string* offsets_out, std::string* titles_out) {
    std::remove((base + ".v$$").c_str());
    std::remove((base + ".t$$").c_str());
    const int status = Rebuild(build);
    *offsets_out = ReadFile(base + ".v$$");
    *titles_out = ReadFile(base + ".t$$");
    return status;
  };
  std::string gathered_offsets, gathered_titles, read_offsets, read_titles;
  const int gathered = rebuilt([&] { mbx::WriteFreshIndexes(context, names, entries.fresh); }, &gathered_offsets,
                               &gathered_titles);
  const int read = rebuilt([&] { mbx::BuildIndexes(context, names); }, &read_offsets, &read_titles);
  if (gathered != read || gathered_offsets != read_offsets || gathered_titles != read_titles) std::abort();
  return 0;
}
