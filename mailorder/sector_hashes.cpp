#include "mailorder/sector_hashes.h"

#include <algorithm>

#include "runtime/hash.h"

namespace mbx {

void SectorHashes::Add(std::int64_t offset, std::string_view bytes) {
  if (gave_up_ || complete_) return;
  const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  if (offset > seen_ || end > kMostBytes) {
    gave_up_ = true;
    hashes_.clear();
    partial_.clear();
    return;
  }
  if (end <= seen_) return;
  bytes.remove_prefix(static_cast<std::size_t>(seen_ - offset));
  seen_ = end;
  constexpr auto kSector = static_cast<std::size_t>(kRedoSectorSize);
  if (!partial_.empty()) {
    const std::size_t take = std::min(kSector - partial_.size(), bytes.size());
    partial_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (partial_.size() < kSector) return;
    hashes_.push_back(Hash64(partial_));
    partial_.clear();
  }
  for (; bytes.size() >= kSector; bytes.remove_prefix(kSector)) hashes_.push_back(Hash64(bytes.data(), kSector));
  partial_.assign(bytes);
}

void SectorHashes::Finish(std::int64_t length) {
  if (gave_up_ || complete_ || seen_ < length) return;
  // Bytes seen past the length (a file that grew while it was read) do not belong to the text.
  const std::int64_t sectors = (length + kRedoSectorSize - 1) / kRedoSectorSize;
  if (static_cast<std::int64_t>(hashes_.size()) > sectors ||
      (static_cast<std::int64_t>(hashes_.size()) == sectors && length % kRedoSectorSize != 0)) {
    gave_up_ = true;
    return;
  }
  if (static_cast<std::int64_t>(hashes_.size()) < sectors) {
    const auto rest = static_cast<std::size_t>(length - static_cast<std::int64_t>(hashes_.size()) * kRedoSectorSize);
    if (partial_.size() < rest) {
      gave_up_ = true;
      return;
    }
    hashes_.push_back(Hash64(partial_.data(), rest));
  }
  partial_.clear();
  complete_ = static_cast<std::int64_t>(hashes_.size()) == sectors;
}

}  // namespace mbx
