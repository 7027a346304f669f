// The addresses of an exported message. A party (the field from column 53 of a header line) is
// used as the address when it is one: a local part and a domain, each dot-separated runs of the
// characters RFC 5322 allows in an atom, around one "@". Any other party gets a placeholder in the
// reserved domain .invalid, which no mail can reach: the party itself as local part when it is
// such a run (an atom, or atoms joined by dots: "x.y"), "unknown" when it is empty, else "x" and 16
// hexadecimal digits of a hash of its bytes (so one party always gets the same placeholder), at
// party.mbxorder.invalid. A leading direction word ("to suzuki", "From yamada", any case) is no
// part of the party. Pure.
#pragma once

#include <string>
#include <string_view>

namespace mbx {

// The owner of the mail files when --me names no one.
inline constexpr std::string_view kDefaultOwner = "owner@mbxorder.invalid";

bool IsMailAddress(std::string_view text);

// The party of a header line's tail field: without a leading "to " or "from " word (any case) and
// the blanks after it.
std::string_view PartyOf(std::string_view tail_field);

// The owner's address as a mail client's own-address setting takes it: "ADDR", "<ADDR>" or
// "NAME <ADDR>" (ADDR a dot-atom, "@", a dot-atom; NAME any text, its blanks around it dropped, and
// its quotes when it is quoted). False for anything else.
bool ParseOwnAddress(std::string_view text, std::string* name, std::string* address);

// Appends the address of a party (its raw Shift-JIS bytes).
void AppendPartyAddress(std::string_view party, std::string& out);

}  // namespace mbx
