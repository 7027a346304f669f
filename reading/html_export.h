// `--export=html -o DIR`: the mail as a folder of web pages that any browser opens from the disk
// (html_pages.h): DIR/index.html, style.css and script.js, and one folder per mail file, named as
// the other exports name theirs (export_folder.h), with its list pages, its row and search
// indexes and a page per message.
//
// A message's page links to the message it answers, which may be in a mail file read after it; so
// every mail file is read twice: first its rows (and its search text, written then), then, once
// every file's rows are known, its pages. Each mail file's lock is taken shared before its first
// reading and held until its pages are written, so that both readings see the same text; a file
// whose size or time changed between them all the same (a writer that takes no lock) stops the
// export with 70. The pages are closed without a sync each (32,767 syncs would take minutes); the
// folders are synced at the end.
#pragma once

#include <string>
#include <vector>

#include "reading/export_output.h"
#include "reading/mail_to_read.h"
#include "reading/read_mail.h"

namespace mbx {

// Writes the archive of `targets` into options.output (made unless it exists, empty); `current`
// gets the name a diagnostic gives the mail file being read.
void ExportHtml(FileSystem& fs, const std::vector<MailToRead>& targets, const ReadOptions& options,
                const ReadSurroundings& surroundings, ExportOutput& output, std::string* current);

}  // namespace mbx
