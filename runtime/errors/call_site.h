// Where in the program a fatal error is raised: a place of the table in raise_places.h, with its
// fixed code address, so that the address a report shows stays the same when the code around it
// changes.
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

// The program's modules, as the report names them. kCaller is no module: it marks a place of a
// routine called from several modules, which reports against the one that called it.
enum class Module { kMbxorder, kSFdev, kSDate, kSTime, kSStr, kArg, kCaller };

// A place that stops the run with a catalogue number of its own.
struct RaisePlace {
  int number;
  Module module;
  CallSite where;
  const char* name;     // as the table and the raising call write it
  const char* meaning;  // in English
};

// A place where a system call failed: the number is the one the call's error gives.
struct FailedCallPlace {
  CallSite where;
  const char* name;
  const char* meaning;
};

}  // namespace mbx
