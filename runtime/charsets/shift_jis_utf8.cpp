#include "runtime/charsets/shift_jis_utf8.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/charsets/charset.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
constexpr bool IsHalfWidthKatakana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// The UTF-8 form of one character code; size 0 when the code is no character. Every CP932
// character lies in the Basic Multilingual Plane: at most 3 bytes.
struct Utf8Form {
  std::uint8_t size = 0;
  char bytes[3] = {};
};

// The lead bytes, numbered 0..59: 81h-9Fh, then E0h-FCh.
constexpr std::size_t kLeadCount = 60;
constexpr std::size_t LeadIndex(unsigned char lead) { return lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u; }

class CodeTable {
 public:
  CodeTable() {
    CharsetConverter converter("UTF-8");
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
      const char byte = static_cast<char>(b);
      Store(converter, &byte, 1, &katakana_[b - 0xA1]);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        Store(converter, pair, 2, &pairs_[LeadIndex(static_cast<unsigned char>(lead)) * 256 + trail]);
      }
    }
  }
  const Utf8Form& Katakana(unsigned char b) const { return katakana_[b - 0xA1]; }
  const Utf8Form& Pair(unsigned char lead, unsigned char trail) const { return pairs_[LeadIndex(lead) * 256 + trail]; }

 private:
  static void Store(CharsetConverter& converter, const char* bytes, std::size_t size, Utf8Form* form) {
    std::string utf8;
    if (!converter.ConvertCharacter(bytes, size, utf8) || utf8.empty() || utf8.size() > sizeof form->bytes) return;
    form->size = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(form->bytes, utf8.data(), utf8.size());
  }

  std::array<Utf8Form, 0xDF - 0xA1 + 1> katakana_{};
  std::array<Utf8Form, kLeadCount * 256> pairs_{};
};

// Built on first use: one conversion per character code, a few milliseconds.
const CodeTable& Codes() {
  static const CodeTable table;
  return table;
}

// The form of the character that `text` (not empty) begins with, and its size; null when its first
// byte begins no character.
const Utf8Form* CharacterAt(std::string_view text, std::size_t* size) {
  const auto b = static_cast<unsigned char>(text[0]);
  *size = 1;
  if (IsHalfWidthKatakana(b)) {
    const Utf8Form& form = Codes().Katakana(b);
    return form.size ? &form : nullptr;
  }
  if (!IsLeadByte(b) || text.size() < 2) return nullptr;
  const auto trail = static_cast<unsigned char>(text[1]);
  if (!IsTrailByte(trail)) return nullptr;
  const Utf8Form& form = Codes().Pair(b, trail);
  if (!form.size) return nullptr;
  *size = 2;
  return &form;
}

}  // namespace

std::size_t ShiftJisCharacterSize(std::string_view text) {
  if (text.empty()) return 0;
  if (static_cast<unsigned char>(text[0]) < 0x80) return 1;
  std::size_t size;
  return CharacterAt(text, &size) ? size : 0;
}

std::size_t AppendUtf8FromShiftJis(std::string_view sjis, std::string& out) {
  std::size_t bad = 0;
  std::size_t i = 0;
  while (i < sjis.size()) {
    // Runs of ASCII go straight through.
    const std::size_t start = i;
    while (i < sjis.size() && static_cast<unsigned char>(sjis[i]) < 0x80) ++i;
    out.append(sjis.data() + start, i - start);
    if (i == sjis.size()) break;
    std::size_t size;
    if (const Utf8Form* form = CharacterAt(sjis.substr(i), &size)) {
      out.append(form->bytes, form->size);
    } else {
      out += kReplacementCharacter;
      ++bad;
    }
    i += size;
  }
  return bad;
}

}  // namespace mbx
