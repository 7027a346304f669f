// The line reader and BuildIndexes on arbitrary mail files with arbitrary existing offset
// indexes: no crash, no undefined behaviour, and afterwards every offset record points at a line
// of the text that is a header line, in increasing order, with one title record each.
//
// Input: the first byte gives k (0..7), the next 4k bytes are the existing offset index, the rest
// is the mail file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  return 0;
}
