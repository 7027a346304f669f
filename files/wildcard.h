// DOS wildcard matching of file names: the name and the extension are matched separately, "*"
// stands for the rest of its field and "?" for one character (or none at the field's end),
// letters match regardless of case. Pure.
#pragma once

#include <string_view>

namespace mbx {

bool WildcardMatch(std::string_view pattern, std::string_view name);

// Whether a directory entry could have been a file that DOS lists: exactly one ".", not at the
// start (such names are hidden here), and no blank, "*" or "?". Base names longer than eight
// bytes are allowed.
bool IsListableName(std::string_view name);

}  // namespace mbx
