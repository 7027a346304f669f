/*
 * Runs a whole reading: finds the mail files, prepares the output, passes each file's entries to
 * the sink of the chosen format and turns a fatal error into an exit status. Text flows from the
 * reader through a sink into one string, which is drained into the output as reading goes on.
 * ReadMail decides which file or folder is open, so ReadOne can write list, JSON and mbox text
 * without knowing where it goes; for a Maildir it creates a file per message itself. The HTML
 * export takes its own path through ExportHtml.
 */
#include "reading/read_mail.h"

#include <algorithm>
#include <cerrno>

#include "mail_file/header_line.h"
#include "mail_file/mail_entries.h"
#include "mail_file/mail_reader.h"
#include "mail_file/title_record.h"
#include "reading/export_counts.h"
#include "reading/export_folder.h"
#include "reading/export_output.h"
#include "reading/html_export.h"
#include "reading/json_line.h"
#include "reading/list_line.h"
#include "reading/mail_to_read.h"
#include "reading/message_date.h"
#include "runtime/charsets/charset.h"
#include "runtime/console/diagnostic_line.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"
#include "runtime/process/process.h"
#include "runtime/text/quoted_name.h"

namespace mbx {
namespace {

// The entries of one mail file for the list, kept until the widest party is known: their header
// and subject lines back to back in one buffer.
class ListedEntries : public EntrySink {
 public:
  void Entry(const MailEntry& entry) override {
    // The buffer's size before the text is added is the header's offset. Offsets are kept, not
    // views, because a growing text_ may move its bytes.
    spans_.push_back({entry.number, entry.position, text_.size(), entry.header.size(), entry.subject_line.size()});
    text_ += entry.header;
    text_ += entry.subject_line;
  }
  void Append(const ListColumns& base, std::string& out) const {
    ListColumns columns = base;
    // Wide enough for the count of entries: 120 entries give three columns.
    columns.number_width = std::to_string(spans_.size()).size();
    // Two passes: a row can be laid out only when the widest party of all is known. One long party
    // widens the column up to kTailFieldWidth at most.
    for (const Span& span : spans_) {
      columns.party_width =
          std::max(columns.party_width, std::min(kTailFieldWidth, ListPartyWidth(Header(span))));
    }
    for (const Span& span : spans_) {
      const std::string_view subject(text_.data() + span.at + span.header, span.subject);
      AppendListLine({span.number, span.position, Header(span), subject}, columns, out);
    }
  }

 private:
  struct Span {
    std::int64_t number, position;
    std::size_t at, header, subject;
  };
  std::string_view Header(const Span& span) const { return std::string_view(text_.data() + span.at, span.header); }
  std::string text_;
  std::vector<Span> spans_;
};

// Writes an entry's JSON as soon as it is read, since no line depends on a later one, and offers
// the text to the output after each entry. What is still in the buffer at the end of the file is
// left to ReadOne to drain.
class JsonEntries : public EntrySink {
 public:
  JsonEntries(std::string file, std::string& out, ExportOutput& output) : file_(std::move(file)), out_(out), output_(output) {}
  void Entry(const MailEntry& entry) override {
    lines_.Append(file_, entry, out_);
    output_.Drain(out_, kIoBlockSize);
  }

 private:
  JsonLines lines_;
  std::string file_;
  std::string& out_;
  ExportOutput& output_;
};

// Reads one mail file into `out`, handing whole lines on to `output`; `first`: the first file read.
// A Maildir export writes each message into `maildir`'s tmp/ and renames it into its cur/.
void ReadOne(FileSystem& fs, const MailToRead& target, const ReadOptions& options,
             const ReadSurroundings& surroundings, bool first, ExportOutput& output, std::string& out,
             const Destination& maildir) {
  // Declared before the reader and kept to the end of the function: the shared lock covers the
  // reading and the draining of the text, and is given up only after the reader is closed.
  HeldMail held(fs, target, options.wait_seconds);
  MailReader reader(fs, held.Enter(), kOpenNoAccessTime);
  switch (options.format) {
    case ReadOptions::Format::kList: {
      ListedEntries entries;
      ReadMailEntries(reader, entries, false);
      // Heading and rows are gathered in Shift-JIS and converted together. Finish must follow the
      // last Convert and come before the drain, or the end of the converted text could be missing
      // from the output.
      std::string sjis;
      if (!first) sjis += '\n';  // a blank line between files
      AppendListHeading(NameAsShiftJis(target.shown, surroundings.name_charset), sjis);
      entries.Append({1, 0, surroundings.width}, sjis);
      CharsetConverter converter(surroundings.charset);
      converter.Convert(sjis, out);
      converter.Finish(out);
      output.Drain(out);
      break;
    }
    case ReadOptions::Format::kJson: {
      JsonEntries entries(NameAsUtf8(target.shown, surroundings.name_charset), out, output);
      ReadMailEntries(reader, entries, false);
      output.Drain(out);
      break;
    }
    case ReadOptions::Format::kHtml:  // never here: ExportHtml reads its files itself
      break;
    case ReadOptions::Format::kMbox:
    case ReadOptions::Format::kMaildir: {
      const bool to_maildir = options.format == ReadOptions::Format::kMaildir;
      const std::string name = QuotedName(target.shown);  // as the diagnostic line names it
      // The callback needs the exporter, and the exporter is constructed with the callback. The
      // pointer breaks the circle: it is set before ReadMailEntries, during which the callback is
      // first called.
      const MboxExport* exported = nullptr;
      const auto written = [&](std::int64_t number, std::int64_t position, std::size_t bad) {
        if (to_maildir) {
          // The message's own file: made in tmp/ and, once complete, renamed into cur/, as a
          // Maildir's readers expect of a delivery; dated as the message.
          const std::int64_t seconds = UnixSeconds(exported->last_date(), options.export_options.zone_minutes);
          const std::string unique = MaildirUniqueName(seconds, exported->last_id());
          output.Create(maildir.In(WithPathSeparator("tmp") + unique), maildir.ShownIn(WithPathSeparator("tmp") + unique));
          // The buffer holds just this message, as the one before was drained into its own file.
          // The time is set after the text is written, because a later write would change it
          // again, and the rename waits until the file is closed, so that cur/ shows only complete
          // messages.
          output.Drain(out);
          output.SetModifiedTime(seconds);
          output.Close();
          output.Rename(maildir.In(WithPathSeparator("cur") + MaildirMessageName(seconds, exported->last_id(), kColonInNames)));
        } else {
          output.Drain(out, kIoBlockSize);
        }
        if (options.verbose && surroundings.diagnostics) {
          surroundings.diagnostics->Write(EntryCountLine(name, number, position, bad));
        }
      };
      MboxExport messages(options.export_options, NameAsUtf8(target.shown, surroundings.name_charset), out,
                          written, to_maildir ? MessageForm::kSingleMessage : MessageForm::kMbox);
      exported = &messages;
      const BytesOutsideEntries outside = ReadMailEntries(reader, messages, true);
      // For an mbox, this takes the messages still buffered since the last drain; for a Maildir,
      // each message has already gone to its own file.
      output.Drain(out);
      if (!options.quiet && surroundings.diagnostics) {
        surroundings.diagnostics->Write(ExportCountLine(name, messages.messages(), messages.bad_bytes(), outside));
      }
      break;
    }
  }
  reader.Close();
}

}  // namespace

// The output and the current name live outside the guarded part, so that the error handler can
// still undo the one and report the other. The status stays 0 unless that handler runs.
int ReadMail(FileSystem& file_system, const ReadOptions& options, const ReadSurroundings& surroundings) {
  std::string current;
  ExportOutput output(file_system, surroundings.output);
  int status = 0;
  HandleFatalErrors(
      [&] {
        const std::vector<MailToRead> targets = MailFilesToRead(file_system, options.targets, &current);
        current.clear();  // a failure to make the output names the output, no mail file
        if (options.format == ReadOptions::Format::kHtml) {
          ExportHtml(file_system, targets, options, surroundings, output, &current);
          return;
        }
        const bool maildir = options.format == ReadOptions::Format::kMaildir;
        // Three cases: a folder, made here unless it exists; a single file, created once and
        // shared by all the mail files; or, with no output named, standard output.
        if (options.output_folder) {
          if (!options.output_folder_exists) output.MakeFolder(options.output, options.output_shown);
        } else if (!options.output.empty()) {
          output.Create(options.output, options.output_shown);
        }
        const Destination folder{options.output, options.output_shown};
        FolderNames names(maildir ? "" : ".mbox");
        // One buffer serves all the mail files. ReadOne drains it before it returns, so no text of
        // one file can end up in the next one's output.
        std::string out;
        for (std::size_t i = 0; i < targets.size(); ++i) {
          Destination own;
          if (options.output_folder) {
            const std::string name = names.Next(targets[i].names.base());
            own = {folder.In(name), folder.ShownIn(name)};
            if (maildir) {
              // The folder comes before its parts, and all of them before ReadOne, which creates
              // files in tmp/ and renames them into cur/.
              output.MakeFolder(own.path, own.shown);
              for (const char* part : {"tmp", "new", "cur"}) output.MakeFolder(own.In(part), own.ShownIn(part));
            } else {
              output.Create(own.path, own.shown);
            }
          }
          current = targets[i].shown;
          ReadOne(file_system, targets[i], options, surroundings, i == 0, output, out, own);
          if (maildir) {
            // Synced once all the renames of this mail file are done, as cur/ is the folder that
            // received the names.
            output.SyncFolder(own.In("cur"), own.ShownIn("cur"));
          } else if (options.output_folder) {
            output.Close();
          }
        }
        // Done inside the guarded part, so that a failure to close still gives an error status. In
        // an mbox folder the last file is already closed here, so Close must accept having nothing
        // open.
        output.Close();
        if (options.output_folder) output.SyncFolder(options.output, options.output_shown);
      },
      [&](const FatalErrorException& error) {
        // The output is given up before the error is reported, so this happens even when there is
        // no diagnostics sink.
        output.Abandon();
        if (surroundings.diagnostics) surroundings.diagnostics->Write(DiagnosticLine(error, current));
        status = ExitStatusFor(error);
      });
  return status;
}

}  // namespace mbx
