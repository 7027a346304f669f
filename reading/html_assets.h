// The stylesheet and the script at the top of an HTML export (reading/html_assets/style.css and
// script.js, built into the program): no file from the network, no font or library of anyone's.
#pragma once

#include <string_view>

namespace mbx {

extern const std::string_view kHtmlStylesheet;
extern const std::string_view kHtmlScript;

}  // namespace mbx
