// A fast 64-bit hash of bytes (XXH3), for telling apart texts that an accident may have changed:
// not a defence against anyone who chooses the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mbx {

std::uint64_t Hash64(const void* bytes, std::size_t size);
inline std::uint64_t Hash64(std::string_view bytes) { return Hash64(bytes.data(), bytes.size()); }

// The hash of bytes given in pieces: the same as Hash64 of all of them at once.
class StreamingHash {
 public:
  StreamingHash();
  ~StreamingHash();
  StreamingHash(const StreamingHash&) = delete;
  StreamingHash& operator=(const StreamingHash&) = delete;
  void Add(const void* bytes, std::size_t size);
  void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
  std::uint64_t Value() const;

 private:
  void* state_;
};

}  // namespace mbx
