/*
 * Decides what counts as a mail address and makes one for a party that has none. PartyOf strips
 * the direction word, and AppendPartyAddress keeps an address or builds a placeholder from what it
 * is given. ParseOwnAddress reads the owner's setting and applies the same address test.
 */
#include "reading/mail_address.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/text/ascii.h"
#include "runtime/text/hash.h"

namespace mbx {
namespace {

constexpr std::string_view kPlaceholderDomain = "party.mbxorder.invalid";

// RFC 5322's atext: letters, digits and !#$%&'*+-/=?^_`{|}~.
bool IsAtomCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A dot-atom: atoms joined by single dots.
bool IsDotAtom(std::string_view text) {
  // Refusing a leading dot here also keeps text[i - 1] below within the text.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' ? text[i - 1] == '.' : !IsAtomCharacter(text[i])) return false;
  }
  return true;
}

}  // namespace

bool IsMailAddress(std::string_view text) {
  // Splits at the first "@"; a second one fails the domain's test, as "@" is no atom character.
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && IsDotAtom(text.substr(0, at)) && IsDotAtom(text.substr(at + 1));
}

std::string_view PartyOf(std::string_view tail_field) {
  for (const std::string_view word : {std::string_view("TO "), std::string_view("FROM ")}) {
    // A field no longer than the word has no party after it and is returned whole.
    if (tail_field.size() <= word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size(); ++i) same = same && AsciiUpper(tail_field[i]) == word[i];
    if (!same) continue;
    std::string_view rest = tail_field.substr(word.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // If only blanks follow the word, the whole field is the party.
    return rest.empty() ? tail_field : rest;
  }
  return tail_field;
}

bool ParseOwnAddress(std::string_view text, std::string* name, std::string* address) {
  const auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  text = trim(text);
  std::string_view display;
  if (!text.empty() && text.back() == '>') {
    const std::size_t open = text.rfind('<');
    if (open == std::string_view::npos) return false;
    display = trim(text.substr(0, open));
    // Leaves out both brackets: for "<a@b>", open is 0 and the length 5 - 0 - 2 = 3, giving "a@b".
    text = text.substr(open + 1, text.size() - open - 2);
    if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
      display = display.substr(1, display.size() - 2);
    }
  }
  // Checked before either output is written, so a failure leaves both untouched. A bare address
  // gives an empty name.
  if (!IsMailAddress(text)) return false;
  name->assign(display);
  address->assign(text);
  return true;
}

void AppendPartyAddress(std::string_view party, std::string& out) {
  if (IsMailAddress(party)) {
    out += party;
    return;
  }
  if (party.empty()) {
    out += "unknown";
  } else if (IsDotAtom(party)) {
    out += party;
  } else {
    char hash[24];
    std::snprintf(hash, sizeof hash, "x%016" PRIx64, Hash64(party));
    out += hash;
  }
  out += '@';
  out += kPlaceholderDomain;
}

}  // namespace mbx
