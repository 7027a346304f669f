// A file name as the program's messages show it: as it is, or, when it holds a blank, a quote or
// a control character, in single quotes with shell-style escapes (as GNU tools show names), so
// that the name stands apart from the text around it and can be pasted into a shell. Pure.
#pragma once

#include <string>
#include <string_view>

namespace mbx {

std::string QuotedName(std::string_view name);

}  // namespace mbx
