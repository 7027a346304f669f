// Little-endian fixed-width integers, as the index files, the redo trailer and other on-disk
// records hold them. Pure: no I/O, no allocation beyond what the caller's string does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mbx {

// Writes the low `width` bytes of `value` at `out`, lowest first.
inline void EncodeFixed(char* out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// The `width` bytes at `in`, lowest first.
inline std::uint64_t DecodeFixed(const char* in, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

inline void PutFixed16(std::string& out, std::uint16_t value) {
  char bytes[2];
  EncodeFixed(bytes, value, 2);
  out.append(bytes, 2);
}
inline void PutFixed32(std::string& out, std::uint32_t value) {
  char bytes[4];
  EncodeFixed(bytes, value, 4);
  out.append(bytes, 4);
}
inline void PutFixed64(std::string& out, std::uint64_t value) {
  char bytes[8];
  EncodeFixed(bytes, value, 8);
  out.append(bytes, 8);
}

// The integer at `at` in `bytes`, which must hold its bytes.
inline std::uint16_t DecodeFixed16(std::string_view bytes, std::size_t at = 0) {
  return static_cast<std::uint16_t>(DecodeFixed(bytes.data() + at, 2));
}
inline std::uint32_t DecodeFixed32(std::string_view bytes, std::size_t at = 0) {
  return static_cast<std::uint32_t>(DecodeFixed(bytes.data() + at, 4));
}
inline std::uint64_t DecodeFixed64(std::string_view bytes, std::size_t at = 0) {
  return DecodeFixed(bytes.data() + at, 8);
}

}  // namespace mbx
