// The dashboard's files, built into the program from serve/dashboard/assets.
#pragma once

#include <string_view>

namespace bv::serve {

struct Asset {
  std::string_view path;  // as requested, "/" for the page
  std::string_view content_type;
  std::string_view body;
};

// The asset of a path, or nullptr.
const Asset* find_asset(std::string_view path);

}  // namespace bv::serve
