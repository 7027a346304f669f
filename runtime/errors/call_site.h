// Where in the program a fatal error is raised: a fixed code address, written as a literal at the
// raising call, so that the address a report shows stays the same when the code around it changes.
// Each literal is used once (a test scans the sources).
#pragma once

#include <cstdint>

namespace mbx {

class CallSite {
 public:
  constexpr CallSite(std::uint16_t segment, std::uint16_t offset) : segment_(segment), offset_(offset) {}
  constexpr std::uint16_t segment() const { return segment_; }
  constexpr std::uint16_t offset() const { return offset_; }

 private:
  std::uint16_t segment_;
  std::uint16_t offset_;
};

}  // namespace mbx
