// The companions of a mail file (its offset and title indexes, its rewrite and redo files) are the
// program's own files. They are never written through a link and never shared with another name:
// an existing companion that is a symbolic link or has a second name is removed and made anew. A
// companion that is a directory, FIFO, socket or device is fatal error 75 before anything is
// written to it. New companions get the mail file's permission bits plus read and write for the
// owner, so that the next run can write them too.
#pragma once

#include <optional>
#include <string>

#include "runtime/file_system/file_system.h"
#include "runtime/file_system/open_file.h"

namespace mbx {

// The owner to give new companions: the mail file's, when the run is root (so a mailbox's files
// never end up owned by root); none otherwise.
std::optional<FileOwner> OwnerFor(FileSystem& file_system, const FileStatus& mail);

// The bits for a new companion of a mail file with permission bits `mail_mode`.
inline unsigned CompanionMode(unsigned mail_mode) { return (mail_mode & 0777) | 0600; }

// Fatal error 75 when `path` exists and is neither a regular file nor a symbolic link.
void CheckCompanionKind(FileSystem& file_system, const std::string& path);

// Opens a companion for reading and writing, creating it empty (with `mode` and `owner`) when it
// is missing. An existing one without the owner's write bit gets it.
OpenFile OpenCompanion(FileSystem& file_system, const std::string& path, unsigned mode,
                       std::optional<FileOwner> owner);

// Makes a companion anew, empty and open for reading and writing: whatever regular file or link had its name
// is removed first.
OpenFile CreateCompanion(FileSystem& file_system, const std::string& path, unsigned mode,
                         std::optional<FileOwner> owner);

}  // namespace mbx
