// The command line of the reading commands, --list, --list --json, --export=mbox,
// --export=maildir and --export=html, which read
// the mail without changing it (read_mail.h). Self-contained: the program's own argument loop
// hands such a command line over whole.
#pragma once

#include <string>
#include <vector>

namespace mbx {

// The usage lines and the help paragraph of the reading commands.
inline constexpr char kReadUsage[] =
    "       mbxorder --list [--json] [--wait[=SECONDS]] [PATH...]\n"
    "       mbxorder --export=mbox [-o FILE | -o DIR/] [--zone=+HHMM] [--me=ADDRESS]\n"
    "                [-v | -q] [--wait[=SECONDS]] [PATH...]\n"
    "       mbxorder --export=maildir -o DIR [--zone=+HHMM] [--me=ADDRESS] [-v | -q]\n"
    "                [--wait[=SECONDS]] [PATH...]\n"
    "       mbxorder --export=html -o DIR [-v | -q] [--wait[=SECONDS]] [PATH...]\n";
inline constexpr char kReadHelp[] =
    "\n"
    "Reading the mail, which changes nothing (each PATH a mail file or a directory):\n"
    "  --list          list each mail file's entries: number, the date and time the\n"
    "                  sort uses, received or sent, sender or recipient, subject\n"
    "  --list --json   the same as JSON Lines, UTF-8, one object per entry\n"
    "  --export=mbox   write the entries as one mbox (mboxrd) to standard output\n"
    "                  (each with a Message-ID from its bytes, which a sort keeps)\n"
    "    -o FILE       to FILE instead, which must not exist (-o -: standard output)\n"
    "    -o DIR/       one BASE.mbox per mail file BASE.ml into the folder DIR\n"
    "  --export=maildir -o DIR\n"
    "                  one Maildir DIR/BASE per mail file, a file in cur/ per message\n"
    "                  (DIR new or an empty directory, BASE-2, BASE-3 for bases that\n"
    "                  collide; an export that fails removes what it wrote)\n"
    "  --export=html -o DIR\n"
    "                  web pages to read in any browser, offline: DIR/index.html,\n"
    "                  and per mail file DIR/BASE/ with its list (sorted and searched\n"
    "                  with JavaScript) and a page per message\n"
    "    --zone=+HHMM  mbox, Maildir: the zone of the mail's dates (default +0900)\n"
    "    --me=ADDRESS  mbox, Maildir: the owner's address, ADDR, <ADDR> or\n"
    "                  NAME <ADDR> (default owner@mbxorder.invalid)\n"
    "    -v            tell each entry's count of bytes that are not Shift-JIS\n"
    "    -q            tell no counts\n"
    "A mail file that a run holds (unless --wait waits for it), or whose interrupted\n"
    "copy waits, is not read (70).\n";

// Whether the arguments (the program's name first) ask for a reading command: --list, --json or
// --export, before any "--".
bool IsReadCommand(const std::vector<std::string>& arguments);

// Reads the arguments (a bad one is refused with status 2 before anything is read), reads the
// mail and returns the exit status.
int RunReadCommand(const std::vector<std::string>& arguments);

}  // namespace mbx
