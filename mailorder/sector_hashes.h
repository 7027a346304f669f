// The hashes of a text's 512-byte sectors, gathered while the text is read from its start to its
// end anyway (by the index update), so that the redo trailer's hashes of the old text need no
// second read of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailorder/redo_file.h"

namespace mbx {

class SectorHashes {
 public:
  // Texts longer than this are not gathered (their hashes would take more memory than reading the
  // text again takes time).
  static constexpr std::int64_t kMostBytes = std::int64_t{256} << 20;

  // Bytes read at `offset`; bytes already seen are passed over, and a gap (bytes never seen
  // before `offset`) gives up.
  void Add(std::int64_t offset, std::string_view bytes);
  // The text is `length` bytes long: the hashes are complete when every byte was seen.
  void Finish(std::int64_t length);
  bool complete() const { return complete_; }
  const std::vector<std::uint64_t>& hashes() const { return hashes_; }

 private:
  std::vector<std::uint64_t> hashes_;
  std::string partial_;     // the bytes of the sector begun, not yet hashed
  std::int64_t seen_ = 0;   // every byte before this offset was seen
  bool gave_up_ = false;
  bool complete_ = false;
};

}  // namespace mbx
