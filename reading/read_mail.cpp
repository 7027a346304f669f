#include "reading/read_mail.h"

#include <algorithm>
#include <cerrno>

#include "mail_file/header_line.h"
#include "mail_file/mail_discovery.h"
#include "mail_file/mail_entries.h"
#include "mail_file/mail_file_names.h"
#include "mail_file/mail_lock.h"
#include "mail_file/mail_reader.h"
#include "mail_file/title_record.h"
#include "reading/export_folder.h"
#include "reading/json_line.h"
#include "reading/list_line.h"
#include "reading/message_date.h"
#include "runtime/charsets/charset.h"
#include "runtime/console/diagnostic_line.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"
#include "runtime/process/process.h"
#include "runtime/text/quoted_name.h"

namespace mbx {
namespace {

// One mail file to read: the directory to read it in, and its names there.
struct MailToRead {
  std::string directory;  // absolute
  MailFileNames names;
  std::string shown;      // as diagnostics and headings name it
};

// The mail files that the targets stand for, found as a run finds them, in the order a run takes
// them. `current` gets the name a diagnostic gives the place being looked at.
std::vector<MailToRead> MailFilesToRead(FileSystem& fs, const std::vector<MailTarget>& given, std::string* current) {
  std::vector<MailToRead> targets;
  const std::vector<MailTarget> all = given.empty() ? std::vector<MailTarget>{{}} : given;
  for (const MailTarget& target : all) {
    const std::string directory = target.directory.empty() ? AbsolutePath(".") : target.directory;
    *current = target.shown.empty() ? directory : target.shown;  // as a run names it
    const int rc = fs.EnterDirectory(directory);
    if (rc < 0) FileFailure(rc, FileOperation::kOpen, target.shown, place::kEnterReadDirectory);
    const std::string prefix = target.shown.empty() ? "" : WithPathSeparator(target.shown);
    for (MailFileNames& names : FindMailFiles(fs, target.mail_file)) {
      std::string shown = prefix + names.listed();
      targets.push_back({directory, std::move(names), std::move(shown)});
    }
  }
  return targets;
}

// Standard output, or the files and folders the export makes; every failure is fatal, and after
// one every file and folder made here is removed again, the newest first.
class Output {
 public:
  Output(FileSystem& fs, ByteSink* standard_output) : fs_(fs), sink_(standard_output) {}
  // `shown` names each path in a failure's line.
  void MakeFolder(const std::string& path, const std::string& shown) {
    const int rc = fs_.MakeDirectory(path, 0700);
    if (rc < 0) FileFailure(rc, FileOperation::kCreate, shown, place::kMakeOutputFolder);
    made_.push_back({path, true});
  }
  // Begins a new file, mode 600: what is written goes there until Close.
  void Create(const std::string& path, const std::string& shown) {
    const int fd = fs_.Open(path, kOpenReadWrite | kOpenCreate | kOpenExclusive, 0600);
    if (fd < 0) FileFailure(fd, FileOperation::kCreate, shown, place::kCreateOutput);
    made_.push_back({path, false});
    file_ = OpenFile(fs_, fd, shown);
    shown_ = shown;
  }
  // Writes what `buffer` holds up to its last LF once it holds `at_least` bytes, keeping the rest:
  // output goes on in whole lines, in pieces of about kIoBlockSize.
  void Drain(std::string& buffer, std::size_t at_least = 0) {
    if (buffer.empty() || buffer.size() < at_least) return;
    const std::size_t end = buffer.rfind('\n') + 1;  // 0 when there is no LF: nothing goes
    if (end == 0) return;
    Write(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end);
  }
  // Gives the file begun last its modification time.
  void SetModifiedTime(std::int64_t seconds) {
    const int rc = fs_.SetModifiedTime(file_.fd(), seconds);
    if (rc < 0) FileFailure(rc, FileOperation::kWrite, shown_, place::kSetMessageTime);
  }
  // The file begun last is complete: synced and closed.
  void Close() {
    if (!file_.is_open()) return;
    file_.Sync();
    file_.Close();
  }
  // Gives the file made last another name.
  void Rename(const std::string& to) {
    const int rc = fs_.Rename(made_.back().path, to);
    if (rc < 0) FileFailure(rc, FileOperation::kRename, shown_, place::kRenameMessage);
    made_.back().path = to;
  }
  void SyncFolder(const std::string& path, const std::string& shown) {
    const int rc = fs_.SyncDirectory(path);
    if (rc < 0) FileFailure(rc, FileOperation::kSync, shown, place::kSyncOutputFolder);
  }
  // After a fatal error: what was made for this output is incomplete, and goes.
  void Abandon() {
    file_.Abandon();
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      if (made->folder) {
        fs_.RemoveEmptyDirectory(made->path);
      } else {
        fs_.Remove(made->path);
      }
    }
    made_.clear();
  }

 private:
  void Write(std::string_view bytes) {
    if (!file_.is_open()) {
      sink_->Write(bytes);
      if (sink_->error() < 0) {
        const int error = -sink_->error();
        FatalError(FatalErrorNumberFor(error, FileOperation::kWrite), place::kWriteStandardOutput,
                   "cannot write to standard output: " + SystemReason(error));
      }
      return;
    }
    const IoResult written = WriteAll(fs_, file_.fd(), bytes.data(), bytes.size(), kAtEnd);
    if (written.done < bytes.size()) FileFailure(written.error < 0 ? written.error : -ENOSPC, FileOperation::kWrite, shown_, place::kWriteOutput);
  }

  struct Made {
    std::string path;
    bool folder;
  };
  FileSystem& fs_;
  ByteSink* sink_;
  OpenFile file_;
  std::string shown_;  // of the file begun last
  std::vector<Made> made_;
};

// Where one mail file's export goes in a folder: its mbox or its Maildir, absolute and as shown.
struct Destination {
  std::string path, shown;
  std::string In(const std::string& name) const { return WithPathSeparator(path) + name; }
  std::string ShownIn(const std::string& name) const { return WithPathSeparator(shown) + name; }
};

// The entries of one mail file for the list, kept until the widest party is known: their header
// and subject lines back to back in one buffer.
class ListedEntries : public EntrySink {
 public:
  void Entry(const MailEntry& entry) override {
    spans_.push_back({entry.number, entry.position, text_.size(), entry.header.size(), entry.subject_line.size()});
    text_ += entry.header;
    text_ += entry.subject_line;
  }
  void Append(const ListColumns& base, std::string& out) const {
    ListColumns columns = base;
    columns.number_width = std::to_string(spans_.size()).size();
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

class JsonEntries : public EntrySink {
 public:
  JsonEntries(std::string file, std::string& out, Output& output) : file_(std::move(file)), out_(out), output_(output) {}
  void Entry(const MailEntry& entry) override {
    lines_.Append(file_, entry, out_);
    output_.Drain(out_, kIoBlockSize);
  }

 private:
  JsonLines lines_;
  std::string file_;
  std::string& out_;
  Output& output_;
};

std::string Count(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads one mail file into `out`, handing whole lines on to `output`; `first`: the first file read.
// A Maildir export writes each message into `maildir`'s tmp/ and renames it into its cur/.
void ReadOne(FileSystem& fs, const MailToRead& target, const ReadOptions& options,
             const ReadSurroundings& surroundings, bool first, Output& output, std::string& out,
             const Destination& maildir) {
  const int rc = fs.EnterDirectory(target.directory);
  if (rc < 0) FileFailure(rc, FileOperation::kOpen, target.directory, place::kEnterMailDirectory);
  const std::string mail = target.names.Mail(fs);
  // Shared: other readers and checks read alongside, a run waits or stops with 70. A run holding
  // it is waited for, when asked, up to the time given.
  const MailLock lock(fs, mail, MailLock::Kind::kShared, WaitUpTo(options.wait_seconds));
  FileStatus redo_status;
  const std::string redo = target.names.Redo(fs);
  if (fs.PathStatus(redo, &redo_status) == 0) {
    FatalError(place::kRedoWaitsForRun, redo + " holds the sorted text of an interrupted run; run mbxorder on it first, which finishes "
                   "the copy");
  }
  MailReader reader(fs, mail, kOpenNoAccessTime);
  switch (options.format) {
    case ReadOptions::Format::kList: {
      ListedEntries entries;
      ReadMailEntries(reader, entries, false);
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
    case ReadOptions::Format::kMbox:
    case ReadOptions::Format::kMaildir: {
      const bool to_maildir = options.format == ReadOptions::Format::kMaildir;
      const std::string name = QuotedName(target.shown);  // as the diagnostic line names it
      const MboxExport* exported = nullptr;
      const auto written = [&](std::int64_t number, std::int64_t position, std::size_t bad) {
        if (to_maildir) {
          // The message's own file: made in tmp/ and, once complete, renamed into cur/, as a
          // Maildir's readers expect of a delivery; dated as the message.
          const std::int64_t seconds = UnixSeconds(exported->last_date(), options.export_options.zone_minutes);
          const std::string unique = MaildirUniqueName(seconds, exported->last_id());
          output.Create(maildir.In(WithPathSeparator("tmp") + unique), maildir.ShownIn(WithPathSeparator("tmp") + unique));
          output.Drain(out);
          output.SetModifiedTime(seconds);
          output.Close();
          output.Rename(maildir.In(WithPathSeparator("cur") + MaildirMessageName(seconds, exported->last_id(), kColonInNames)));
        } else {
          output.Drain(out, kIoBlockSize);
        }
        if (options.verbose && surroundings.diagnostics) {
          surroundings.diagnostics->Write("mbxorder: " + name + ": entry " + std::to_string(number) +
                                          " at position " + std::to_string(position) + ": " +
                                          Count(static_cast<std::int64_t>(bad), "byte", "bytes") +
                                          " not Shift-JIS\n");
        }
      };
      MboxExport messages(options.export_options, NameAsUtf8(target.shown, surroundings.name_charset), out,
                          written, to_maildir ? MessageForm::kSingleMessage : MessageForm::kMbox);
      exported = &messages;
      const BytesOutsideEntries outside = ReadMailEntries(reader, messages, true);
      output.Drain(out);
      if (!options.quiet && surroundings.diagnostics) {
        surroundings.diagnostics->Write(
            "mbxorder: " + name + ": " + Count(messages.messages(), "message", "messages") + "; " +
            Count(messages.bad_bytes(), "byte", "bytes") + " not Shift-JIS (each became U+FFFD); " +
            Count(outside.before_first_header + outside.after_end_of_text, "byte", "bytes") +
            " outside every entry (not exported)\n");
      }
      break;
    }
  }
  reader.Close();
}

}  // namespace

int ReadMail(FileSystem& file_system, const ReadOptions& options, const ReadSurroundings& surroundings) {
  std::string current;
  Output output(file_system, surroundings.output);
  int status = 0;
  HandleFatalErrors(
      [&] {
        const std::vector<MailToRead> targets = MailFilesToRead(file_system, options.targets, &current);
        current.clear();  // a failure to make the output names the output, no mail file
        const bool maildir = options.format == ReadOptions::Format::kMaildir;
        if (options.output_folder) {
          if (!options.output_folder_exists) output.MakeFolder(options.output, options.output_shown);
        } else if (!options.output.empty()) {
          output.Create(options.output, options.output_shown);
        }
        const Destination folder{options.output, options.output_shown};
        FolderNames names(maildir ? "" : ".mbox");
        std::string out;
        for (std::size_t i = 0; i < targets.size(); ++i) {
          Destination own;
          if (options.output_folder) {
            const std::string name = names.Next(targets[i].names.base());
            own = {folder.In(name), folder.ShownIn(name)};
            if (maildir) {
              output.MakeFolder(own.path, own.shown);
              for (const char* part : {"tmp", "new", "cur"}) output.MakeFolder(own.In(part), own.ShownIn(part));
            } else {
              output.Create(own.path, own.shown);
            }
          }
          current = targets[i].shown;
          ReadOne(file_system, targets[i], options, surroundings, i == 0, output, out, own);
          if (maildir) {
            output.SyncFolder(own.In("cur"), own.ShownIn("cur"));
          } else if (options.output_folder) {
            output.Close();
          }
        }
        output.Close();
        if (options.output_folder) output.SyncFolder(options.output, options.output_shown);
      },
      [&](const FatalErrorException& error) {
        output.Abandon();
        if (surroundings.diagnostics) surroundings.diagnostics->Write(DiagnosticLine(error, current));
        status = ExitStatusFor(error);
      });
  return status;
}

}  // namespace mbx
