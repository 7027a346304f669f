// The names of what an export writes into a folder: one mbox or Maildir per mail file, named after
// the mail file's base, and the message files of a Maildir. Pure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace mbx {

// The names of the mail files' mboxes or Maildirs in one folder, given in the order the files are
// read: BASE followed by the suffix, or, when that name was given before (without regard to ASCII
// case, as some file systems compare names), BASE-2, BASE-3, ...: the first one free. An empty
// base, or one of dots alone, counts as "mail". Names in `reserved` count as given before: the
// folder's own files.
class FolderNames {
 public:
  explicit FolderNames(std::string suffix, std::initializer_list<std::string_view> reserved = {});
  std::string Next(std::string_view base);

 private:
  std::string suffix_;
  static std::string Folded(std::string_view name);
  std::set<std::string> taken_;  // in ASCII upper case
};

// A Maildir message file's unique name, its name in tmp/: SECONDS.ID, SECONDS the message's date
// as seconds since 1970-01-01 00:00:00 UTC (0 for a date before it), ID the Message-ID's own part
// ("HASH", "HASH.2"), which tells the messages of one mail file apart.
std::string MaildirUniqueName(std::int64_t seconds, std::string_view id);
// Its name in cur/: the unique name and the info "2,S" (seen) after ':', or after '!' where a
// name cannot hold ':'.
std::string MaildirMessageName(std::int64_t seconds, std::string_view id, bool colon);

}  // namespace mbx
