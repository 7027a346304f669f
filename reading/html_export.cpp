/*
 * Writes an HTML archive by reading each mail file twice. The first reading, through MailRows,
 * gathers the rows and writes the search text; with the rows of every file known, reply links can
 * cross files and the index can be written. The second reading, through MessagePages, writes a
 * page per message and looks up its row by entry number, so both readings must find the same
 * entries. Each mail file therefore stays held from its first reading until its second is done.
 * The messages are views into the text of MailRows, which must live as long as they do.
 */
#include "reading/html_export.h"

#include <algorithm>
#include <memory>

#include "mail_file/header_line.h"
#include "mail_file/mail_entries.h"
#include "mail_file/mail_reader.h"
#include "reading/entry_date.h"
#include "reading/export_counts.h"
#include "reading/export_folder.h"
#include "reading/html_assets.h"
#include "reading/html_escape.h"
#include "reading/html_pages.h"
#include "reading/json_line.h"
#include "reading/reply_links.h"
#include "runtime/charsets/charset.h"
#include "runtime/charsets/shift_jis_utf8.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/text/quoted_name.h"

namespace mbx {
namespace {

// Orders moments as the sort does; the fields of a date that gives none read 1900-01-01 00:00:00.
std::int64_t MomentKey(const EntryDate& date) {
  // Each factor exceeds the largest value of the field added after it, so a later moment gives a
  // larger key. Before the hours are added, 1900-01-31 gives 790463 and 1900-02-01 gives 790465.
  // The gaps between keys are not seconds: use them only to compare.
  return ((((static_cast<std::int64_t>(date.year) * 13 + date.month) * 32 + date.day) * 24 + date.hour) * 60 +
          date.minute) * 60 + date.second;
}

// (The diagnostic line names the mail file.)
[[noreturn]] void ChangedBetweenReadings() {
  FatalError(place::kChangedBetweenReadings,
             "the mail file changed while it was exported (by a program that takes no lock); export again");
}

// A whole file of the archive, written and closed; `text` is left empty.
void WriteWhole(ExportOutput& output, const std::string& path, const std::string& shown, std::string& text) {
  if (!text.empty() && text.back() != '\n') text += '\n';  // the output goes in whole lines
  output.Create(path, shown);
  output.Drain(text);
  output.CloseUnsynced();
}

// A mail file's rows, from its first reading, with their texts back to back in one buffer; and
// its search text, which goes to `out` (BASE/text.js) as it is read.
class MailRows : public EntrySink {
 public:
  MailRows(ExportOutput& output, std::string& out) : output_(output), out_(out) {}

  void Entry(const MailEntry& entry) override {
    Row row;
    row.number = entry.number;
    row.received = IsReceived(entry.header);
    const std::string_view date_text = DateText(entry.header), time_text = TimeText(entry.header);
    row.date = DateOfEntry(date_text, time_text);
    row.party = Add(TailField(entry.header));
    row.subject = Add(SubjectText(entry.subject_line));
    row.date_text = Add(date_text);
    row.time_text = Add(time_text);
    rows_.push_back(row);
    search_.clear();
  }

  void BodyLine(std::string_view line) override {
    // Tested before the line is added, so the text can pass the limit by its last line; EndEntry
    // cuts it.
    if (search_.size() >= kHtmlSearchTextBytes) return;  // enough to search
    AppendUtf8FromShiftJis(line, search_);
    search_ += '\n';
  }

  void EndEntry() override {
    if (search_.size() > kHtmlSearchTextBytes) {
      // Cut before a whole character.
      std::size_t end = kHtmlSearchTextBytes;
      while (end > 0 && (static_cast<unsigned char>(search_[end]) & 0xC0) == 0x80) --end;
      // Bytes of the form 10xxxxxx continue a character. When one would be the first byte dropped,
      // the cut has moved back to that character's lead byte: a character of three bytes that
      // begins one byte before the limit is dropped whole.
      search_.resize(end);
    }
    // An entry without a body still adds a string, an empty one, so the strings stay in step with
    // the rows.
    AppendJsonString(search_, out_);
    out_ += ",\n";
    // Going out in blocks, the search text of a large mail file does not pile up in memory.
    output_.Drain(out_, kIoBlockSize);
  }

  // The rows, their text in this object.
  std::vector<HtmlMessage> Messages() const {
    // Call this once the reading is over: the views point into text_, which may move when another
    // entry adds to it.
    std::vector<HtmlMessage> messages;
    messages.reserve(rows_.size());
    for (const Row& row : rows_) {
      messages.push_back({row.number, row.date, row.received, View(row.party), View(row.subject), View(row.date_text),
                          View(row.time_text)});
    }
    return messages;
  }

 private:
  // A place in text_ rather than a view, since text_ may move while it grows.
  struct Span {
    std::size_t at = 0, size = 0;
  };
  struct Row {
    std::int64_t number = 0;
    EntryDate date;
    bool received = false;
    Span party, subject, date_text, time_text;
  };
  // With 10 bytes in text_ and 4 more after conversion, the span is {10, 4}. The count of bad
  // bytes is ignored here, as the second reading counts them.
  Span Add(std::string_view sjis) {
    const std::size_t at = text_.size();
    AppendUtf8FromShiftJis(sjis, text_);
    return {at, text_.size() - at};
  }
  std::string_view View(Span span) const { return std::string_view(text_).substr(span.at, span.size); }

  ExportOutput& output_;
  std::string& out_;
  std::string text_;
  std::vector<Row> rows_;
  std::string search_;  // the search text of the entry being read
};

// One mail file of the archive.
struct ArchivedFile {
  const MailToRead* target = nullptr;
  std::unique_ptr<HeldMail> held;  // from its first reading until its pages are written
  std::string name;                // UTF-8
  std::string folder;              // its folder's name in the archive
  Destination destination;
  // Must be kept while `messages` is in use, for it owns their text.
  std::unique_ptr<MailRows> rows;
  std::vector<HtmlMessage> messages;
  HtmlMailFile file;
  // Files of 3, 0 and 2 messages begin at 0, 3 and 3: an empty file shares its index with the
  // next.
  std::size_t first_index = 0;  // of its first message among all the archive's
};

// The pages of one mail file's messages, from its second reading.
class MessagePages : public EntrySink {
 public:
  // Apart from the name, this keeps references, so the arguments must outlive it. `archived` must
  // be an element of `all`, because ReplyOf tells files apart by address.
  MessagePages(const ArchivedFile& archived, const std::vector<ArchivedFile>& all,
               const std::vector<std::int64_t>& replies, ExportOutput& output, const ReadOptions& options,
               const ReadSurroundings& surroundings)
      : archived_(archived), all_(all), replies_(replies), output_(output), options_(options),
        surroundings_(surroundings), name_(QuotedName(archived.target->shown)) {}

  void Entry(const MailEntry& entry) override {
    // Entry numbers count from 1, the rows from 0. This check catches a second reading that finds
    // more entries than the first; the caller compares the totals to catch one that finds fewer.
    const std::size_t k = static_cast<std::size_t>(entry.number - 1);
    if (k >= archived_.messages.size()) ChangedBetweenReadings();
    message_ = &archived_.messages[k];
    number_ = entry.number;
    position_ = entry.position;
    header_.clear();
    // Starts the entry's count afresh; the subject and each body line add to it.
    bad_ = AppendUtf8FromShiftJis(entry.header, header_);
    scratch_.clear();
    bad_ += AppendUtf8FromShiftJis(SubjectText(entry.subject_line), scratch_);
    page_.clear();
    // The row comes from the first reading, the header text from this one. The reply list runs
    // over the messages of every file, hence the file's first index is added.
    AppendHtmlMessageStart(archived_.file, *message_, header_, ReplyOf(archived_.first_index + k), page_);
  }

  void BodyLine(std::string_view line) override {
    bad_ += AppendHtmlFromShiftJis(line, scratch_, page_);
    page_ += '\n';
  }

  void EndEntry() override {
    AppendHtmlMessageEnd(archived_.file, *message_, page_);
    const std::string page = HtmlMessagePageName(number_);
    // Leaves page_ empty, and its file closed, before the next entry begins.
    WriteWhole(output_, archived_.destination.In(page), archived_.destination.ShownIn(page), page_);
    bad_bytes_ += static_cast<std::int64_t>(bad_);
    ++messages_;
    if (options_.verbose && surroundings_.diagnostics) {
      surroundings_.diagnostics->Write(EntryCountLine(name_, number_, position_, bad_));
    }
  }

  std::int64_t messages() const { return messages_; }
  std::int64_t bad_bytes() const { return bad_bytes_; }

 private:
  HtmlReplyLink ReplyOf(std::size_t index) const {
    const std::int64_t target = replies_[index];
    // A negative target means that the message answers none.
    if (target < 0) return {};
    // With first indexes 0, 3 and 3, target 3 leads to the third file, past the empty second one,
    // and target 1 to the first. The first file begins at 0, so there is always one to step back
    // to.
    const auto at = static_cast<std::size_t>(target);
    // The file whose messages begin last at or before it.
    const auto file = std::upper_bound(all_.begin(), all_.end(), at, [](std::size_t i, const ArchivedFile& f) {
                        return i < f.first_index;
                      }) - 1;
    // A null file stands for the page's own mail file. The subtraction turns the index over the
    // archive into one within that file.
    return {&*file == &archived_ ? nullptr : &file->file, &file->messages[at - file->first_index]};
  }

  const ArchivedFile& archived_;
  const std::vector<ArchivedFile>& all_;
  const std::vector<std::int64_t>& replies_;
  ExportOutput& output_;
  const ReadOptions& options_;
  const ReadSurroundings& surroundings_;
  std::string name_;  // as the diagnostic lines name the mail file
  const HtmlMessage* message_ = nullptr;
  std::int64_t number_ = 0, position_ = 0;
  std::size_t bad_ = 0;
  std::string header_, scratch_, page_;  // kept between entries: no allocation per entry
  std::int64_t messages_ = 0, bad_bytes_ = 0;
};

}  // namespace

void ExportHtml(FileSystem& fs, const std::vector<MailToRead>& targets, const ReadOptions& options,
                const ReadSurroundings& surroundings, ExportOutput& output, std::string* current) {
  const Destination top{options.output, options.output_shown};
  // A folder that was there before is not recorded as made, so a failed export does not remove it.
  if (!options.output_folder_exists) output.MakeFolder(top.path, top.shown);
  for (const auto& [name, text] : {std::pair{"style.css", kHtmlStylesheet}, std::pair{"script.js", kHtmlScript}}) {
    // A copy, because WriteWhole empties the string it is given.
    std::string bytes(text);
    WriteWhole(output, top.In(name), top.ShownIn(name), bytes);
  }

  // The first reading: each file's rows and search text, its lock kept.
  std::vector<ArchivedFile> files(targets.size());
  // The suffix is empty, as these are folders. A mail file called "index.html" gets the folder
  // "index.html-2", leaving the name to the archive's own page.
  FolderNames names("", {"index.html", "style.css", "script.js"});
  // One buffer serves the whole export: each file's text is drained from it before the next is
  // begun.
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    ArchivedFile& archived = files[i];
    archived.target = &targets[i];
    *current = targets[i].shown;
    archived.held = std::make_unique<HeldMail>(fs, targets[i], options.wait_seconds);
    archived.name = NameAsUtf8(targets[i].shown, surroundings.name_charset);
    archived.folder = names.Next(targets[i].names.base());
    archived.destination = {top.In(archived.folder), top.ShownIn(archived.folder)};
    output.MakeFolder(archived.destination.path, archived.destination.shown);
    output.Create(archived.destination.In("text.js"), archived.destination.ShownIn("text.js"));
    AppendHtmlSearchTextStart(out);
    archived.rows = std::make_unique<MailRows>(output, out);
    {
      MailReader reader(fs, archived.held->Enter(), kOpenNoAccessTime);
      ReadMailEntries(reader, *archived.rows, true);
      reader.Close();
    }
    AppendHtmlSearchTextEnd(out);
    output.Drain(out);
    output.CloseUnsynced();
    // Taken only now that the reading has ended and the text of the rows no longer moves.
    archived.messages = archived.rows->Messages();
    archived.file.name = archived.name;
    archived.file.folder = archived.folder;
    archived.file.messages = static_cast<std::int64_t>(archived.messages.size());
    for (const HtmlMessage& message : archived.messages) {
      // Such a message reads 1900-01-01 and would pass for the earliest. When no message has a
      // moment, `first` and `last` stay unset.
      if (message.date.kind == EntryDate::Kind::kNone) continue;
      const std::int64_t moment = MomentKey(message.date);
      if (!archived.file.first || moment < MomentKey(*archived.file.first)) archived.file.first = message.date;
      if (!archived.file.last || moment > MomentKey(*archived.file.last)) archived.file.last = message.date;
    }
    // Set before the file's own messages are counted, so it is the number of messages in the files
    // before it.
    archived.first_index = count;
    count += archived.messages.size();
  }

  // Which message each answers, over every file.
  std::vector<ReplyCandidate> candidates;
  candidates.reserve(count);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // File by file and in row order, so a candidate's place equals first_index plus the row's
    // place; MessagePages relies on this when it looks up a reply.
    for (const HtmlMessage& message : files[i].messages) candidates.push_back({i, MomentKey(message.date), message.subject});
  }
  const std::vector<std::int64_t> replies = ReplyTargets(candidates);

  // What follows concerns the whole archive, so a failure here must not be laid to the mail file
  // read last.
  current->clear();
  std::vector<HtmlMailFile> summaries;
  for (const ArchivedFile& archived : files) summaries.push_back(archived.file);
  AppendHtmlIndex(summaries, out);
  WriteWhole(output, top.In("index.html"), top.ShownIn("index.html"), out);

  // The second reading: the list pages, the rows and a page per message.
  for (ArchivedFile& archived : files) {
    *current = archived.target->shown;
    const Destination& own = archived.destination;
    AppendHtmlRowsScript(archived.messages, out);
    WriteWhole(output, own.In("rows.js"), own.ShownIn("rows.js"), out);
    const std::span<const HtmlMessage> all(archived.messages);
    // Rounds up, and gives an empty mail file one page too. If a page held 100 rows, 250 messages
    // would give (250 + 99) / 100 = 3 pages, and none would give 1.
    const std::int64_t pages = std::max<std::int64_t>(1, (archived.file.messages + kHtmlListRows - 1) / kHtmlListRows);
    for (std::int64_t page = 1; page <= pages; ++page) {
      const std::size_t first = static_cast<std::size_t>((page - 1) * kHtmlListRows);
      // The last page takes what is left: with 100 rows a page and 250 messages, page 3 starts at
      // 200 and takes 50.
      AppendHtmlListPage(archived.file, page, all.subspan(first, std::min<std::size_t>(kHtmlListRows, all.size() - first)),
                         out);
      const std::string name = HtmlListPageName(page);
      WriteWhole(output, own.In(name), own.ShownIn(name), out);
    }
    MessagePages pages_of_messages(archived, files, replies, output, options, surroundings);
    MailReader reader(fs, archived.held->Enter(), kOpenNoAccessTime);
    // Compared before an entry is read, so that no page is made from a file whose status no longer
    // matches the first reading.
    if (!archived.held->Unchanged(reader.status())) ChangedBetweenReadings();
    const BytesOutsideEntries outside = ReadMailEntries(reader, pages_of_messages, true);
    reader.Close();
    if (pages_of_messages.messages() != archived.file.messages) ChangedBetweenReadings();
    // This mail file is let go as soon as its pages are written; those after it stay held until
    // their turn.
    archived.held.reset();
    // The pages were closed without a sync, so the folder is synced once the last of them is in
    // it.
    output.SyncFolder(own.path, own.shown);
    if (!options.quiet && surroundings.diagnostics) {
      surroundings.diagnostics->Write(ExportCountLine(QuotedName(archived.target->shown), pages_of_messages.messages(),
                                                      pages_of_messages.bad_bytes(), outside));
    }
  }
  current->clear();
  // Comes last, when the index and the mail files' folders are all in place.
  output.SyncFolder(top.path, top.shown);
}

}  // namespace mbx
