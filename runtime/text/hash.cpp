#include "runtime/text/hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace mbx {

std::uint64_t Hash64(const void* bytes, std::size_t size) { return XXH3_64bits(bytes, size); }

StreamingHash::StreamingHash() : state_(XXH3_createState()) {
  XXH3_64bits_reset(static_cast<XXH3_state_t*>(state_));
}

StreamingHash::~StreamingHash() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void StreamingHash::Add(const void* bytes, std::size_t size) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), bytes, size);
}

std::uint64_t StreamingHash::Value() const { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state_)); }

}  // namespace mbx
