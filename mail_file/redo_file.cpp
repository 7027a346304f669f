/*
 * Describes the replacement of one text by another, and writes and reads that description as a
 * redo file's trailer. DescribeReplacement compares the texts and hashes the old one block by
 * block; the caller adds what it leaves out before EncodeRedoTrailer writes the bytes. On the way
 * back, RedoTrailerSize finds from the file's end how long the trailer is, and DecodeRedoTrailer
 * takes that whole trailer and checks it against itself and the file size. The encoder's field
 * order and the decoder's offsets must change together.
 */
#include "mail_file/redo_file.h"

#include <algorithm>
#include <memory>

#include "runtime/file_system/open_file.h"
#include "runtime/text/coding.h"
#include "runtime/text/hash.h"

namespace mbx {
namespace {

// The arrays hold nine chars with the closing NUL; just the first 8 are written and compared.
constexpr char kMagic[] = "MBXREDO3";
constexpr char kEarlierMagic[] = "MBXREDO2";
constexpr char kLegacyMagic[] = "MBXREDO1";
constexpr std::uint64_t kRecoveryFlag = 1;

// A partly filled last sector counts: a first difference at 1000 and an old length of 1300 give
// sectors 1 and 2, so 2. An old text of 1024 bytes that the new one merely extends gives 0.
std::int64_t SectorCount(std::int64_t first_difference, std::int64_t old_length) {
  const std::int64_t first = first_difference / kRedoSectorSize;
  const std::int64_t end = (old_length + kRedoSectorSize - 1) / kRedoSectorSize;
  return std::max<std::int64_t>(end - first, 0);
}

// The size of the footer that `last_bytes` end in ("MBXREDO3" or "MBXREDO2" where it begins), or 0.
std::size_t FooterSize(std::string_view last_bytes) {
  // Each magic is looked for at its own footer's distance from the end, so the layout is known
  // before the number of hashes is.
  for (const auto& [magic, size] : {std::pair{kMagic, kRedoFooterSize}, std::pair{kEarlierMagic, kEarlierRedoFooterSize}}) {
    if (last_bytes.size() >= size && last_bytes.substr(last_bytes.size() - size, 8) == std::string_view(magic, 8)) {
      return size;
    }
  }
  return 0;
}

bool IsLegacy(std::string_view last_bytes) {
  return last_bytes.size() >= kLegacyRedoTrailerSize &&
         last_bytes.substr(last_bytes.size() - kLegacyRedoTrailerSize, 8) == std::string_view(kLegacyMagic, 8);
}

}  // namespace

void EncodeRedoTrailer(const RedoRecord& record, const std::function<void(std::string_view)>& put) {
  // The sector hashes a piece at a time, so that a long text's trailer is never held whole.
  constexpr std::size_t kPieceHashes = 8192;
  StreamingHash self;
  std::string bytes;
  bytes.reserve(kPieceHashes * 8);
  for (std::size_t i = 0; i < record.sector_hashes.size(); i += kPieceHashes) {
    bytes.clear();
    const std::size_t end = std::min(record.sector_hashes.size(), i + kPieceHashes);
    for (std::size_t h = i; h < end; ++h) PutFixed64(bytes, record.sector_hashes[h]);
    self.Add(bytes);
    put(bytes);
  }
  bytes.clear();
  // The layout is always version 3, whatever record.version says: 8 bytes of magic, twelve fields
  // of 8 and the closing hash make 112 bytes.
  bytes.append(kMagic, 8);
  PutFixed64(bytes, record.device);
  PutFixed64(bytes, record.inode);
  PutFixed64(bytes, static_cast<std::uint64_t>(record.length_before));
  PutFixed64(bytes, static_cast<std::uint64_t>(record.length_after));
  PutFixed64(bytes, static_cast<std::uint64_t>(record.first_difference));
  PutFixed64(bytes, record.tail_hash);
  PutFixed64(bytes, static_cast<std::uint64_t>(record.text_offset));
  PutFixed64(bytes, record.prefix_hash);
  PutFixed64(bytes, record.text_hash);
  PutFixed64(bytes, record.cut_hash);
  PutFixed64(bytes, record.recovery ? kRecoveryFlag : 0);
  PutFixed64(bytes, record.sector_hashes.size());
  self.Add(bytes);
  // The value is taken after the count was added and before it is appended itself, so it covers
  // the trailer up to its last 8 bytes.
  PutFixed64(bytes, self.Value());
  put(bytes);
}

std::size_t RedoTrailerSize(std::string_view last_bytes, std::int64_t file_size) {
  if (const std::size_t footer = FooterSize(last_bytes); footer != 0) {
    // Both footers end in the count and the closing hash, so the count lies 16 bytes before the
    // end in either.
    const std::uint64_t count = DecodeFixed64(last_bytes, last_bytes.size() - 16);
    const auto size = static_cast<std::uint64_t>(file_size);
    // Comparing with size / 8 first keeps a damaged count from overflowing count * 8. Ten hashes
    // give a trailer of 80 + 112 = 192 bytes.
    if (count <= size / 8 && count * 8 + footer <= size) return static_cast<std::size_t>(count * 8) + footer;
  }
  // Text that happens to hold the new magic before an earlier trailer is still that trailer.
  return IsLegacy(last_bytes) ? kLegacyRedoTrailerSize : 0;
}

bool DecodeRedoTrailer(std::string_view trailer, std::int64_t file_size, RedoRecord* record) {
  if (trailer.size() == kLegacyRedoTrailerSize && IsLegacy(trailer)) {
    *record = RedoRecord{};
    record->version = 1;
    record->device = DecodeFixed64(trailer, 8);
    record->inode = DecodeFixed64(trailer, 16);
    record->length_before = static_cast<std::int64_t>(DecodeFixed64(trailer, 24));
    record->length_after = static_cast<std::int64_t>(DecodeFixed64(trailer, 32));
    // This trailer has no hash of its own, so the lengths are the check: a file of 1040 bytes must
    // hold a new text of 1000. The caller's record has been overwritten even when this gives
    // false.
    return record->length_before >= 0 && record->length_after >= 0 &&
           record->length_after == file_size - static_cast<std::int64_t>(kLegacyRedoTrailerSize);
  }
  const std::size_t footer_size = FooterSize(trailer);
  if (footer_size == 0) return false;
  const std::size_t footer = trailer.size() - footer_size;
  // The hash is checked before the fields are used; the closing 8 bytes are its stored value and
  // stay out of it.
  if (Hash64(trailer.substr(0, trailer.size() - 8)) != DecodeFixed64(trailer, trailer.size() - 8)) return false;
  const std::uint64_t count = DecodeFixed64(trailer, trailer.size() - 16);
  if (count * 8 != footer) return false;
  RedoRecord decoded;
  if (footer_size == kRedoFooterSize) {
    decoded.text_hash = DecodeFixed64(trailer, footer + 72);
    decoded.cut_hash = DecodeFixed64(trailer, footer + 80);
    const std::uint64_t flags = DecodeFixed64(trailer, footer + 88);
    if ((flags & ~kRecoveryFlag) != 0) return false;  // a flag this version does not know
    decoded.recovery = (flags & kRecoveryFlag) != 0;
  } else {
    // The text's hash, the cut sector's hash and the recovery flag keep their defaults here, so a
    // user must look at version before comparing those hashes.
    decoded.version = 2;
  }
  // Up to offset 64 both footers have the same fields in the same places.
  decoded.device = DecodeFixed64(trailer, footer + 8);
  decoded.inode = DecodeFixed64(trailer, footer + 16);
  decoded.length_before = static_cast<std::int64_t>(DecodeFixed64(trailer, footer + 24));
  decoded.length_after = static_cast<std::int64_t>(DecodeFixed64(trailer, footer + 32));
  decoded.first_difference = static_cast<std::int64_t>(DecodeFixed64(trailer, footer + 40));
  decoded.tail_hash = DecodeFixed64(trailer, footer + 48);
  decoded.text_offset = static_cast<std::int64_t>(DecodeFixed64(trailer, footer + 56));
  decoded.prefix_hash = DecodeFixed64(trailer, footer + 64);
  // The fields must also agree with each other and with the file: a new length of 5000 and a text
  // offset of 1024 need 3976 bytes before the trailer. The sector count must follow from the
  // lengths, because SectorHash indexes the hashes without a check.
  if (decoded.length_before < 0 || decoded.length_after < 0 || decoded.first_difference < 0 ||
      decoded.text_offset < 0 || decoded.text_offset % kRedoSectorSize != 0 ||
      decoded.text_offset > decoded.first_difference ||
      decoded.first_difference > std::min(decoded.length_before, decoded.length_after) ||
      decoded.length_after - decoded.text_offset != file_size - static_cast<std::int64_t>(trailer.size()) ||
      static_cast<std::uint64_t>(SectorCount(decoded.first_difference, decoded.length_before)) != count) {
    return false;
  }
  decoded.sector_hashes.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < decoded.sector_hashes.size(); ++i) decoded.sector_hashes[i] = DecodeFixed64(trailer, i * 8);
  *record = std::move(decoded);
  return true;
}

// Sectors must be added in text order, since the result depends on it.
void PrefixHash::AddSector(std::uint64_t sector_hash) {
  char bytes[8];
  EncodeFixed(bytes, sector_hash, sizeof bytes);
  hash_.Add(bytes, sizeof bytes);
}

TextView ViewOf(TextReader reader) {
  // Copies of the view share this one block, so the bytes given to `look` last only until the next
  // read through any copy.
  const std::shared_ptr<char[]> block(new char[kIoBlockSize]);
  return [reader = std::move(reader), block](std::int64_t offset, std::size_t size,
                                             const std::function<void(std::string_view)>& look) {
    const std::size_t had = reader(offset, block.get(), std::min(size, kIoBlockSize));
    look(std::string_view(block.get(), had));
    return had;
  };
}

void HashSectors(const TextView& text, std::int64_t from, std::int64_t to,
                 const std::function<void(std::uint64_t)>& take) {
  for (std::int64_t at = from; at < to;) {
    // Sectors line up from block to block only because kIoBlockSize is a whole number of them.
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kIoBlockSize));
    const std::size_t had = text(at, size, [&take](std::string_view bytes) {
      for (std::size_t s = 0; s < bytes.size(); s += kRedoSectorSize) {
        // A last partial sector is hashed at its real length, without padding: 1300 bytes are
        // hashed as 512, 512 and 276.
        take(Hash64(bytes.data() + s, std::min<std::size_t>(kRedoSectorSize, bytes.size() - s)));
      }
    });
    if (had < size) break;
    at += static_cast<std::int64_t>(had);
  }
}

RedoRecord DescribeReplacement(const TextView& old_text, std::int64_t old_length, const TextReader& new_text,
                               std::int64_t new_length, std::int64_t text_offset) {
  // The text's hash and the recovery flag are left at their defaults too.
  RedoRecord record;
  record.length_before = old_length;
  record.length_after = new_length;
  record.text_offset = text_offset;
  // Where the texts first differ.
  std::unique_ptr<char[]> new_block(new char[kIoBlockSize]);
  const std::int64_t common = std::min(old_length, new_length);
  std::int64_t at = std::min(text_offset, common);
  while (at < common) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(common - at, kIoBlockSize));
    const std::size_t had_new = new_text(at - text_offset, new_block.get(), size);
    std::size_t same = 0;
    // The old text is asked for no more than the new block holds, so the comparison cannot run
    // past it.
    old_text(at, had_new, [&](std::string_view old) {
      same = static_cast<std::size_t>(std::mismatch(old.begin(), old.end(), new_block.get()).first - old.begin());
    });
    at += static_cast<std::int64_t>(same);
    // A difference and a short read both end the search. If blocks starting at 1024 agree for 276
    // bytes, the first difference is 1300.
    if (same != size) break;
  }
  record.first_difference = at;
  // The old text's sectors are hashed where the trailer needs them: before the redo file's part,
  // into the prefix hash (the copy never touches them); from the first difference on, one by one
  // (a text that was shorter than it said has fewer: the checks before the copy stop the run).
  // Those in between are the new text's too. Then the old tail past the new end.
  PrefixHash prefix;
  HashSectors(old_text, 0, std::min(old_length, text_offset), [&prefix](std::uint64_t hash) { prefix.AddSector(hash); });
  record.prefix_hash = prefix.Value();
  record.sector_hashes.reserve(static_cast<std::size_t>(SectorCount(record.first_difference, old_length)));
  // Hashing starts at the sector's boundary, not at the difference: for 1300 that is sector 2,
  // from byte 1024.
  HashSectors(old_text, record.first_sector() * kRedoSectorSize, old_length,
              [&record](std::uint64_t hash) { record.sector_hashes.push_back(hash); });
  if (old_length > new_length) {
    StreamingHash tail;
    for (std::int64_t offset = new_length; offset < old_length;) {
      const auto size = static_cast<std::size_t>(std::min<std::int64_t>(old_length - offset, kIoBlockSize));
      const std::size_t had = old_text(offset, size, [&tail](std::string_view bytes) { tail.Add(bytes); });
      if (had < size) break;
      offset += static_cast<std::int64_t>(had);
    }
    record.tail_hash = tail.Value();
    // A new length of 1300 gives a cut sector at 1024 and 276 bytes to hash; a length on a
    // boundary leaves none.
    const std::int64_t cut_sector = new_length / kRedoSectorSize * kRedoSectorSize;
    const auto cut_size = static_cast<std::size_t>(new_length - cut_sector);
    old_text(cut_sector, cut_size, [&record](std::string_view bytes) { record.cut_hash = Hash64(bytes.data(), bytes.size()); });
  }
  return record;
}

}  // namespace mbx
