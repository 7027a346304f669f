// The redo file B.ml=: a mail file's new text from a sector boundary on (what stands before it is
// the same in the old text and the new), followed by a trailer that names the file it was made for
// and describes the old text. A run that finds it after a crash reads the mail file against both
// texts and so tells how far the copy into it went, and whether anything else (mail appended, a
// backup restored) changed the mail file since.
//
// The trailer, after the new text:
//   the hashes of the old text's 512-byte sectors, from the sector holding the first byte in which
//   the two texts differ to the old text's end, 8 bytes each;
//   "MBXREDO3", then the mail file's device, inode, old length, new length, the offset of that
//   first differing byte, the hash of the old bytes past the new length (0 when the text does not
//   shrink), the offset at which the redo file's text begins, the hash of the old text before it,
//   the hash of the redo file's text (the new text from that offset on), the hash of the old bytes
//   of the sector in which a shrinking text's new end lies, up to that end (0 when the text does
//   not shrink), the flags (1: written by a recovery, see below), the number of sector hashes, and
//   a hash of everything before it in the trailer, 8 bytes each, little-endian.
// The version before wrote "MBXREDO2" and the same fields without the text's hash, the cut
// sector's hash and the flags;
// the one before that a 40-byte trailer: "MBXREDO1", device, inode, old length, new length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text/hash.h"

namespace mbx {

inline constexpr std::int64_t kRedoSectorSize = 512;
inline constexpr std::size_t kRedoFooterSize = 112;
inline constexpr std::size_t kEarlierRedoFooterSize = 88;  // "MBXREDO2"
// How many of a redo file's last bytes tell the size of its trailer.
inline constexpr std::size_t kRedoLastBytes = kRedoFooterSize;
inline constexpr std::size_t kLegacyRedoTrailerSize = 40;

struct RedoRecord {
  // 3; 2 for a trailer without the text's hash and the flags; 1 for the earliest, which holds only
  // the identity and the lengths
  int version = 3;
  // Written by a recovery that cut out the old tail a finished copy left before later mail: the
  // old text it describes is that half-finished file, never a text to keep, so a mail file that
  // still holds it has the copy completed (the tail is still to be cut) instead of being kept.
  bool recovery = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length_before = 0;
  std::int64_t length_after = 0;
  // The first offset at which the old and new texts differ (the shorter length when one text
  // begins with the whole of the other): the copy writes from here on.
  std::int64_t first_difference = 0;
  std::uint64_t tail_hash = 0;
  // Of a shrinking text's old bytes from the sector boundary at or before the new end up to it
  // (version 3): a cut-off copy whose file was already cut to the new length ends in them.
  std::uint64_t cut_hash = 0;
  // The redo file holds the new text from this offset (a whole number of sectors) on.
  std::int64_t text_offset = 0;
  std::uint64_t prefix_hash = 0;  // of the old text before text_offset: see PrefixHash
  // Of the redo file's text, as it was written (version 3): a redo file whose text has changed
  // since is never copied.
  std::uint64_t text_hash = 0;
  std::vector<std::uint64_t> sector_hashes;

  std::int64_t first_sector() const { return first_difference / kRedoSectorSize; }
  // The hash of old sector `sector`, which must lie in [first_sector(), end of the old text).
  std::uint64_t SectorHash(std::int64_t sector) const {
    return sector_hashes[static_cast<std::size_t>(sector - first_sector())];
  }
};

// The trailer's bytes, handed to `put` in pieces, in order.
void EncodeRedoTrailer(const RedoRecord& record, const std::function<void(std::string_view)>& put);

// The size of the trailer of a redo file of `file_size` bytes, read off `last_bytes`, its last
// min(file_size, kRedoLastBytes) bytes (or fewer, as long as they hold its footer); 0 when they
// end no trailer.
std::size_t RedoTrailerSize(std::string_view last_bytes, std::int64_t file_size);
// Decodes a whole trailer of a redo file of `file_size` bytes; false when it is damaged or does not
// fit the file.
bool DecodeRedoTrailer(std::string_view trailer, std::int64_t file_size, RedoRecord* record);

// The hash of a text's first sectors, from their hashes: of the hashes, 8 bytes each, little-endian.
class PrefixHash {
 public:
  void AddSector(std::uint64_t sector_hash);
  std::uint64_t Value() const { return hash_.Value(); }

 private:
  StreamingHash hash_;  // the same value as one hash of all the bytes, without holding them
};

// Reads up to `size` bytes of a text from `offset` (0-based) into `buffer`; fewer only at its end.
using TextReader = std::function<std::size_t(std::int64_t offset, char* buffer, std::size_t size)>;

// Gives `look` up to `size` bytes of a text from `offset` (0-based), at most kIoBlockSize, where
// they lie when the text is in memory; returns how many (fewer only at its end).
using TextView =
    std::function<std::size_t(std::int64_t offset, std::size_t size, const std::function<void(std::string_view)>& look)>;
// A view of a text read through `reader`: each block is read into a buffer of the view's own.
TextView ViewOf(TextReader reader);

// Hands `take` the hashes of a text's sectors in [from, to) (`from` at a sector boundary), looked
// at through `text`, in order; fewer when the text ends before `to`.
void HashSectors(const TextView& text, std::int64_t from, std::int64_t to,
                 const std::function<void(std::uint64_t)>& take);

// What the trailer records of replacing the old text (`old_length` bytes) by the new one, of which
// `new_text` reads the part from `text_offset` (a whole number of sectors; the same in both texts
// before it) on, offsets counted from there: where they first differ, the hashes of the old
// sectors from there on, of the old text before `text_offset`, and of the old tail that a
// shrinking text drops. Identity fields are left for the caller.
RedoRecord DescribeReplacement(const TextView& old_text, std::int64_t old_length, const TextReader& new_text,
                               std::int64_t new_length, std::int64_t text_offset = 0);

}  // namespace mbx
