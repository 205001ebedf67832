// The words both forms of the report share: the generator states and the
// notes on names that went away while others came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bv_migrate/migrate.h"

namespace bv::migrate {

struct GeneratorWords {
  std::string_view key;   // in the JSON report
  std::string_view text;  // for people
};

GeneratorWords generator_words(GeneratorState state);

// "a, b"
std::string plain_list(const std::vector<std::string>& texts);
// "`a`, `b`"
std::string quoted_list(const std::vector<std::string>& names);

// One note for every list of names where some were dropped and others added:
// a rename not given as one is a drop and an add, and learning does not
// follow a new name.
std::vector<std::string> rename_notes(const Report& report);

}  // namespace bv::migrate
