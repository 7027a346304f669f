// The line reader and BuildIndexes on arbitrary mail files with arbitrary existing indexes: no
// crash, no undefined behaviour, and the update leaves the same index files and stops the same
// way as a fresh build of the same text, whatever index it found. What the update gathered for a
// fresh build writes the same indexes (or stops the same way) as a fresh build that reads the
// file, and it knows whether the text would be rewritten as it is.
//
// Input: the first byte gives k (0..7) and a mode. Without 08h, the next 4k bytes are the existing
// offset index, and the title index holds the fresh build's first k title records (so that the
// offset records decide whether it is trusted); with 08h, the next 2 bytes (little-endian) say
// where to cut the text, and the existing indexes are a fresh build's of the text before the cut
// (so that the update resumes where that one ended). The rest is the mail file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mail_file/header_line.h"
#include "mail_file/offset_index.h"
#include "ordering/build_indexes.h"
#include "ordering/build_indexes.h"
#include "runtime/console/console.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/text/coding.h"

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
  const auto mode = static_cast<std::uint8_t>(input[0]);
  const bool cut = (mode & 8) != 0;
  const std::size_t k = mode % 8;
  const std::size_t head = 1 + (cut ? 2 : 4 * k);
  if (size < head) return 0;
  const std::string_view text = input.substr(head);
  const std::string base = Directory() + "/BOX";
  const mbx::MailFileNames names(base);

  NullSink sink;
  mbx::Console console(25, mbx::Console::Kind::kStream, sink, "");
  mbx::RunContext context(mbx::RealFileSystem(), console);
  // Builds the indexes of `mail_text` from none; the fatal error number, or 0.
  const auto fresh_build = [&](std::string_view mail_text, std::string* offsets_out, std::string* titles_out) {
    WriteFile(base + ".ml", mail_text);
    std::remove((base + ".v$$").c_str());
    std::remove((base + ".t$$").c_str());
    const int status = Rebuild([&] { mbx::BuildIndexes(context, names); });
    *offsets_out = ReadFile(base + ".v$$");
    *titles_out = ReadFile(base + ".t$$");
    return status;
  };
  std::string fresh_offsets, fresh_titles;
  const int fresh = fresh_build(text, &fresh_offsets, &fresh_titles);
  // A tail field too long for its title record is the only way these files can stop it.
  if (fresh != 0 && fresh != 5) std::abort();
  if (fresh_offsets.size() % 4 != 0 || fresh_titles.size() != fresh_offsets.size() / 4 * 80) std::abort();

  if (cut) {
    const std::size_t at = mbx::DecodeFixed16(input, 1) % (text.size() + 1);
    std::string ignored_offsets, ignored_titles;
    fresh_build(text.substr(0, at), &ignored_offsets, &ignored_titles);
    WriteFile(base + ".ml", text);
  } else {
    WriteFile(base + ".ml", text);
    WriteFile(base + ".v$$", input.substr(1, 4 * k));
    std::string titles = fresh_titles.substr(0, 80 * k);
    titles.resize(80 * k, 'x');
    WriteFile(base + ".t$$", titles);
  }
  mbx::IndexedEntries entries;
  const int updated = Rebuild([&] { entries = mbx::BuildIndexes(context, names); });
  if (updated != fresh || ReadFile(base + ".v$$") != fresh_offsets || ReadFile(base + ".t$$") != fresh_titles) {
    std::abort();
  }
  if (updated != 0) return 0;

  std::vector<std::int32_t> positions;
  for (std::size_t i = 0; i < fresh_offsets.size(); i += 4) {
    positions.push_back(mbx::DecodePosition(fresh_offsets.substr(i, 4)));
  }
  if (entries.positions != positions || entries.key_texts.size() != positions.size()) std::abort();
  if (entries.fresh.plain() != TextIsPlain(text)) std::abort();
  std::remove((base + ".v$$").c_str());
  std::remove((base + ".t$$").c_str());
  const int gathered = Rebuild([&] { mbx::WriteFreshIndexes(context, names, entries.fresh); });
  if (gathered != 0 || ReadFile(base + ".v$$") != fresh_offsets || ReadFile(base + ".t$$") != fresh_titles) std::abort();
  return 0;
}
