// Names are matched the way the old file system matched them, without regard to ASCII letter
// case, so an upper-case mail file and its lower-case companion names belong together.
#pragma once

#include <functional>
#include <string>

#include "runtime/file_system/file_system.h"

namespace mbx {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b);

// How an entry that matches a name regardless of case is taken: at once, only when nothing
// better follows, or not at all.
enum class NameMatch { kTake, kFallback, kRefuse };
using NamePreference = std::function<NameMatch(const std::string& entry)>;

// The path of the existing entry that `path` names, ignoring ASCII case in its last component;
// an entry spelled exactly as given wins. Otherwise the first listed entry `prefer` takes, else
// the first it keeps as a fallback (without `prefer`: the first entry that matches). When none
// exists, `path` itself.
std::string ResolveName(FileSystem& file_system, const std::string& path, const NamePreference& prefer = {});

// A mail file's name without its extension ".ml" (in any case), which its companions are named
// after; a name without it comes back whole.
std::string WithoutMailExtension(const std::string& name);

}  // namespace mbx
