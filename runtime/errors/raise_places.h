// Every place in the program that stops a run, in one table: its name (used at the raising call),
// its catalogue number, the module the report names, its fixed address and what it means.
//
// The address belongs to the place, not to the code around it: a report shows the same address in
// every build, and each address stands for one place (a test checks both, and that each name is
// raised at exactly one call). A new place takes an address not in the table; an address is never
// reused for another meaning.
//
// Two tables: places with a number of their own, and places where a system call failed, whose
// number is the one FatalErrorNumberFor gives the call's error (53 not found, 61 disk full, 70
// locked, 75 access refused, ...). Module `Caller`: a routine called from several modules reports
// against the one that called it, which passes its module when raising.
#pragma once

#include "runtime/errors/call_site.h"

// X(name, number, module, segment, offset, meaning)
#define MBX_NUMBERED_PLACES(X)                                                                                   \
  /* Reading a number in a date or time header field. */                                                        \
  X(kHexValueTooLarge, 6, Caller, 0x5D9B, 0x005E, "a &H or &O number does not fit in 16 bits")                  \
  X(kValueTooLarge, 6, Caller, 0x5D9B, 0x00A7, "a number is too large for a double")                            \
  X(kIntegerMarkNotWhole, 13, Caller, 0x5D9B, 0x00B3, "a number marked % is not a 16-bit whole number")        \
  X(kLongMarkNotWhole, 13, Caller, 0x5D9B, 0x00B4, "a number marked & is not a whole number")                  \
  X(kRoundedOutOfRange, 6, Caller, 0x6835, 0x0017, "a value rounded to a 16-bit integer is out of range")      \
  /* The screen. */                                                                                             \
  X(kScreenColourOutOfRange, 5, Mbxorder, 0xA108, 0x0019, "a colour outside 0..31")                              \
  X(kScreenValueOutOfRange, 5, Mbxorder, 0xA108, 0x001E, "a cursor row or column outside 0..4095")             \
  X(kScreenRowOutOfRange, 5, Mbxorder, 0xA108, 0x0020, "a cursor row outside the screen")                        \
  X(kScreenColumnOutOfRange, 5, Mbxorder, 0xA108, 0x0021, "a cursor column outside the screen")                  \
  /* The mail file's format and its indexes. */                                                                 \
  X(kTitleFieldTooLong, 5, Mbxorder, 0x5A09, 0x001A, "a header line's fields do not fit in a title record")      \
  X(kTailFieldTooLong, 5, Mbxorder, 0x53E0, 0x002B, "a header line's sender or subject field does not fit")      \
  X(kIndexTooLong, 6, Mbxorder, 0x8672, 0x000C, "an offset index too long for its 16-bit entry count")             \
  X(kMailFileTooLong, 6, Mbxorder, 0xBF18, 0x000E, "the mail file is longer than 2 GiB - 1 bytes")               \
  X(kSortedTextTooLong, 6, Mbxorder, 0x657E, 0x009B, "the sorted text would be longer than 2 GiB - 1 bytes")     \
  X(kTooManyEntries, 63, Mbxorder, 0xA1F1, 0x0035, "more than 32767 entries")                                    \
  X(kReadBeforeStart, 63, Mbxorder, 0xDF3A, 0x0094, "the mail file read from a position before its start")      \
  X(kBytesBeforeStart, 63, Mbxorder, 0xDF3A, 0x00BD, "bytes of the mail file read from before its start")       \
  X(kRecordsReadBeforeStart, 63, Mbxorder, 0xDF3A, 0x002D, "index records read from before the first")          \
  X(kRecordsWrittenBeforeStart, 63, Mbxorder, 0xDF3A, 0x003A, "index records written before the first")         \
  X(kReadPastText, 62, Mbxorder, 0xDF3A, 0x004B, "the mail file read past the end of its text")                 \
  X(kNoReadBuffer, 7, Mbxorder, 0xDF3A, 0x001C, "no memory for the mail file's read buffer")                     \
  X(kMappedTextChanged, 70, Mbxorder, 0xDF3A, 0x00CA, "the mapped mail file was cut shorter during the run")     \
  /* Finding the mail files. */                                                                                 \
  X(kWildcardInName, 64, Mbxorder, 0x87CC, 0x000B, "a mail file's name holds * or ?")                            \
  X(kSameBaseName, 58, Mbxorder, 0xCE1E, 0x0077, "two mail files share a base name, and so their companions")    \
  X(kDirectoryUnlisted, 64, Mbxorder, 0xCE1E, 0x008D, "the directory cannot be listed")                          \
  X(kNoMailFileHere, 64, Mbxorder, 0xCE1E, 0x008E, "the directory holds no mail file")                           \
  /* Companion files. */                                                                                        \
  X(kCompanionNotRegular, 75, Mbxorder, 0x2011, 0x002E, "an index file's name is taken by no regular file")      \
  X(kCompanionNameNotRegular, 75, Mbxorder, 0x2011, 0x0050, "a companion's name is taken by no regular file")    \
  X(kNotARegularFile, 75, Mbxorder, 0xC0A9, 0x004F, "a file to read is a directory, FIFO, socket or device")     \
  X(kDiskFull, 61, Mbxorder, 0xCBEA, 0x0090, "a write stopped short: the disk is full")                          \
  /* Replacing the mail file by its sorted text, and finishing an interrupted replacement. */                   \
  X(kRedoTextShort, 62, Mbxorder, 0x97FF, 0x0015, "the redo file ends before its new text does")                 \
  X(kRedoNotOurs, 70, Mbxorder, 0x97FF, 0x01CB, "the redo file was replaced by another before its removal")      \
  X(kMailFileLinked, 75, Mbxorder, 0x97FF, 0x01C5, "the mail file has more than one name (hard links)")          \
  X(kNoWritePermission, 75, Mbxorder, 0x97FF, 0x0073, "the mail file had no write permission when locked")       \
  X(kChangedBeforeReplacing, 70, Mbxorder, 0x97FF, 0x0076, "the mail file changed between its lock and the copy")            \
  X(kNoWritePermissionNow, 75, Mbxorder, 0x97FF, 0x0077, "the mail file opened for writing has no write bit")   \
  X(kChangedWhileScanned, 70, Mbxorder, 0x97FF, 0x010C, "the mail file was cut while an interrupted copy was sought")   \
  X(kChangedWhileKept, 70, Mbxorder, 0x97FF, 0x0141, "the mail file was cut while its text was copied to be kept")       \
  X(kEarlierRedoThroughLink, 70, Mbxorder, 0x97FF, 0x01C9, "an earlier version's redo file may wait at the link") \
  X(kRedoIsLink, 75, Mbxorder, 0x97FF, 0x017E, "the redo file's name is a symbolic link")                        \
  X(kRedoNotMade, 75, Mbxorder, 0x97FF, 0x0183, "the redo file is no file this program made")                    \
  X(kRedoDamaged, 70, Mbxorder, 0x97FF, 0x0188, "the redo file is damaged")                                      \
  X(kRedoTextDiffers, 70, Mbxorder, 0x97FF, 0x01C7, "the redo file's sorted text changed after it was written")  \
  X(kRedoOfReplacedFile, 70, Mbxorder, 0x97FF, 0x0193, "an earlier version's redo file, for a file since replaced")           \
  X(kChangedBeforeRecovery, 70, Mbxorder, 0x97FF, 0x0196, "the mail file changed between its lock and the recovery")  \
  X(kChangedAfterInterruption, 70, Mbxorder, 0x97FF, 0x019C, "an earlier version's copy was followed by other changes")           \
  X(kRecoveryRefused, 70, Mbxorder, 0x97FF, 0x01B8, "the mail file is neither its old text nor the sorted one")  \
  X(kRewriteReplaced, 70, Mbxorder, 0x059D, 0x0036, "the rewrite file was replaced as it became the redo file")  \
  X(kRewriteNotOurs, 70, Mbxorder, 0x059D, 0x0030, "the rewrite file is no longer the one this run made")        \
  /* The reading commands. */                                                                                   \
  X(kRedoWaitsForRun, 70, Mbxorder, 0x3EC1, 0x00D9, "a redo file waits beside the mail file to be read")   \
  X(kChangedBetweenReadings, 70, Mbxorder, 0x3EC1, 0x00FA, "a mail file changed between the two readings of an HTML export")

// X(name, segment, offset, meaning): the failed call's number.
#define MBX_FAILED_CALL_PLACES(X)                                                                                \
  /* The file system seam. */                                                                                   \
  X(kOpenHeldFile, 0xC0A9, 0x0040, "opening a file to read that another program holds")                                                       \
  X(kOpenToRead, 0xC0A9, 0x004C, "opening a file to read")                                        \
  X(kOpenedToRead, 0xC0A9, 0x0051, "looking at a file opened to read, or making its reads wait")                                      \
  X(kCloseFile, 0xCBEA, 0x0070, "closing a file")                                                                \
  X(kReadFile, 0xCBEA, 0x0079, "reading a file")                                                                 \
  X(kWriteFile, 0xCBEA, 0x007F, "writing a file")                                                                \
  X(kFileStatus, 0xCBEA, 0x0086, "looking at an open file")                                                      \
  X(kSyncFile, 0xCBEA, 0x008C, "syncing a file")                                                                 \
  /* The mail file, its lock and its indexes. */                                                                \
  X(kMailFileHeld, 0x7E68, 0x001C, "the mail file's lock still held by another process (after the wait)")        \
  X(kLockMailFile, 0x7E68, 0x001E, "locking the mail file, refused for another reason")                          \
  X(kReadMailFile, 0xDF3A, 0x003C, "reading the mail file")                                                      \
  X(kReadMailFileAt, 0xDF3A, 0x00CE, "reading the mail file at a position")                                      \
  X(kWriteRecords, 0xDF3A, 0x0022, "writing index records")                                                      \
  X(kWriteRecordsAt, 0xDF3A, 0x0053, "writing index records at a position")                                      \
  X(kCreateCompanion, 0x2011, 0x0011, "creating a companion file")                                               \
  X(kSetCompanionMode, 0x2011, 0x0016, "giving a new companion file its mode and owner")                         \
  X(kRemoveCompanion, 0x2011, 0x001C, "removing a companion file to make it anew")                               \
  X(kGiveCompanionWriteBit, 0x2011, 0x0032, "giving an index file back its owner's write bit")                   \
  X(kOpenCompanionToLook, 0x2011, 0x003B, "opening a companion refused for writing, to look at it")             \
  X(kCompanionRefused, 0x2011, 0x0040, "a companion with its write bit refused for writing")                     \
  X(kCompanionNameStatus, 0x2011, 0x004F, "looking at a companion's name")                                       \
  X(kOpenCompanion, 0x2011, 0x005B, "opening a companion file for writing")                                      \
  X(kCompanionBlocking, 0x2011, 0x0062, "making an opened companion's reads and writes wait")                    \
  /* The run. */                                                                                                \
  X(kEnterRunDirectory, 0xCE1E, 0x012D, "entering a directory named for a run")                                  \
  X(kAppendRewrite, 0x059D, 0x001A, "writing the sorted text into the rewrite file")                             \
  X(kSyncDirectory, 0x97FF, 0x0021, "syncing the directory after a rename")                                      \
  X(kOpenMailForCopy, 0x97FF, 0x0027, "opening the mail file to copy the sorted text into it")                   \
  X(kCopyIntoMail, 0x97FF, 0x0049, "copying the sorted text into the mail file")                                 \
  X(kCutMailFile, 0x97FF, 0x005E, "cutting the mail file to the sorted text's length")                           \
  X(kRemoveRedo, 0x97FF, 0x006C, "removing the redo file")                                                       \
  X(kRemoveIndex, 0x97FF, 0x007F, "removing an index file of the old order")                                     \
  X(kRemoveStaleRewrite, 0x97FF, 0x015B, "removing a rewrite file left by an earlier run")                       \
  X(kReserveMailSpace, 0x97FF, 0x0167, "reserving the disk space the sorted text needs")                                   \
  X(kRenameRewrite, 0x97FF, 0x016E, "renaming the rewrite file to the redo file")                                \
  X(kOpenNewRedo, 0x97FF, 0x0173, "opening the redo file just made")                                             \
  X(kOpenRedo, 0x97FF, 0x017F, "opening a redo file left by an interrupted run")                                 \
  /* The reading commands. */                                                                                   \
  X(kEnterReadDirectory, 0x3EC1, 0x003B, "entering a directory named for reading")                               \
  X(kCreateOutput, 0x3EC1, 0x005A, "creating the output file")                                                   \
  X(kWriteStandardOutput, 0x3EC1, 0x0078, "writing to standard output")                                          \
  X(kWriteOutput, 0x3EC1, 0x007D, "writing the output file")                                                     \
  X(kEnterMailDirectory, 0x3EC1, 0x00C7, "entering a mail file's directory to read it")                     \
  X(kMakeOutputFolder, 0x3EC1, 0x00E1, "making a folder of the export")                                     \
  X(kSetMessageTime, 0x3EC1, 0x00E8, "giving a Maildir message file its date")                               \
  X(kRenameMessage, 0x3EC1, 0x00EE, "renaming a Maildir message file from tmp/ into cur/")                  \
  X(kSyncOutputFolder, 0x3EC1, 0x00F4, "syncing a folder of the export")

namespace mbx {
namespace place {

// Turns one row into one constant. The kDiskFull row becomes a RaisePlace holding 61,
// Module::kMbxorder, CallSite{0xCBEA, 0x0090}, the text "kDiskFull" and its meaning. The module
// column is pasted after a k, so it must be the rest of a Module enumerator's name, and a misspelt
// one does not compile. The order of the values in the braces must match what RaisePlace expects,
// and braces also reject a constant too large for its field. Commas inside a meaning are harmless,
// because a string literal is a single macro argument.
#define MBX_DEFINE_NUMBERED_PLACE(name, number, module, segment, offset, meaning) \
  inline constexpr RaisePlace name{number, Module::k##module, CallSite{segment, offset}, #name, meaning};
// These rows have no number or module column, since the number is known only when the call fails.
// When opening a file to read gives -ENOENT, FileFailure passes ENOENT to FatalErrorNumberFor,
// gets 53 and raises it at kOpenToRead, 0xC0A9:0x004C; with -EACCES the same place reports 75. One
// address can therefore appear with several numbers, and it is the address that tells which call
// failed. The separate type goes with the FatalError overload that takes the number as its first
// argument.
#define MBX_DEFINE_FAILED_CALL_PLACE(name, segment, offset, meaning) \
  inline constexpr FailedCallPlace name{CallSite{segment, offset}, #name, meaning};
// Defines the constants of both tables in namespace place, so a raising call reads
// place::kDiskFull. A name used twice, even once in each table, is a redefinition and stops the
// build; an address used twice still compiles. Being inline, each constant is one object shared by
// the whole program, however many sources include this header. Being constexpr, it is ready before
// any start-up code runs. The row macros supply their own semicolons, so none follows here. Each
// table is one long spliced line, so a heading between rows must be a block comment: a // would
// swallow every row after it.
MBX_NUMBERED_PLACES(MBX_DEFINE_NUMBERED_PLACE)
MBX_FAILED_CALL_PLACES(MBX_DEFINE_FAILED_CALL_PLACE)
#undef MBX_DEFINE_NUMBERED_PLACE
#undef MBX_DEFINE_FAILED_CALL_PLACE

}  // namespace place

// The whole table, for the checks of its addresses and names.
#define MBX_LIST_PLACE(name, ...) place::name,
// Runs the numbered table a second time, keeping just the first column of each row: the list macro
// yields place::kHexValueTooLarge and a comma, then the next name, and the comma after the last
// one is allowed in an initializer. A new row thus joins the array with no edit here, and the size
// follows from the row count. The elements are copies in table order, so match them to the
// constants by name or address, not by pointer. The constants must already be defined above.
inline constexpr RaisePlace kNumberedPlaces[] = {MBX_NUMBERED_PLACES(MBX_LIST_PLACE)};
// The same list macro serves the shorter rows, because its variadic part drops however many
// columns follow the name: three here, five in the numbered table. The places need an array of
// their own since their type differs and carries no number to check. A check that addresses are
// unique has to go through both arrays together, as the tables share segments: in 0xC0A9,
// kNotARegularFile at 0x004F from the numbered table lies between kOpenToRead at 0x004C and
// kOpenedToRead at 0x0051 from this one.
inline constexpr FailedCallPlace kFailedCallPlaces[] = {MBX_FAILED_CALL_PLACES(MBX_LIST_PLACE)};
#undef MBX_LIST_PLACE

}  // namespace mbx
