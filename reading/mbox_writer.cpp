#include "reading/mbox_writer.h"

#include "reading/message_date.h"

namespace mbx {
namespace {

constexpr std::size_t kLongestLine = 998;   // RFC 5322's limit, line end not counted
constexpr std::size_t kEncodedLine = 76;    // a quoted-printable line, its soft break's "=" included

}  // namespace

bool NeedsFromQuote(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i, 5) == "From ";
}

void MboxWriter::BeginMessage(std::string_view sender, const EntryDate& date, std::string_view fields) {
  head_.assign("From ");
  head_ += sender;
  head_ += ' ';
  AppendSeparatorDate(date, head_);
  head_ += '\n';
  head_ += fields;
  body_.clear();
  quoted_printable_ = false;
}

void MboxWriter::BodyLine(std::string_view line) {
  // A line a reader could take for a separator, or would have to unquote, is never written: the
  // message goes quoted-printable, where its first byte is encoded.
  if (line.size() > kLongestLine || line.find('\r') != std::string_view::npos || NeedsFromQuote(line)) {
    quoted_printable_ = true;
  }
  body_ += line;
  body_ += '\n';
}

void MboxWriter::AppendLine(std::string_view line, std::string& out) {
  out += line;
  out += '\n';
}

void MboxWriter::AppendQuotedPrintable(std::string_view line, std::string& out) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Each encoded line is written straight into `out`.
  std::size_t line_start = out.size();
  const auto end_line = [&] {
    out += '\n';
    line_start = out.size();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    // A blank at the end of a line would be taken for padding: it is encoded.
    bool literal = (b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && i + 1 < line.size());
    // Pieces of at most 75 bytes, each but the last followed by a soft break "=".
    if (out.size() - line_start + (literal ? 1 : 3) > kEncodedLine - 1) {
      out += '=';
      end_line();
    }
    // The first byte of an encoded line that would read ^>*From  is encoded too (=46rom,
    // =3EFrom), so that no reader takes the line for a separator or takes a ">" off it.
    if (out.size() == line_start && NeedsFromQuote(line.substr(i))) literal = false;
    if (literal) {
      out += static_cast<char>(b);
    } else {
      out += '=';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  end_line();
}

void MboxWriter::EndMessage(std::string& out, MessageForm form) {
  const bool mbox = form == MessageForm::kMbox;
  out += std::string_view(head_).substr(mbox ? 0 : head_.find('\n') + 1);
  out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: ";
  out += quoted_printable_ ? "quoted-printable\n" : "8bit\n";
  out += '\n';
  std::size_t at = 0;
  while (at < body_.size()) {
    const std::size_t end = body_.find('\n', at);
    const std::string_view line(body_.data() + at, end - at);
    if (quoted_printable_) {
      AppendQuotedPrintable(line, out);
    } else {
      AppendLine(line, out);
    }
    at = end + 1;
  }
  if (mbox) out += '\n';
}

}  // namespace mbx
