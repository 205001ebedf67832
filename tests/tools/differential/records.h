// Records (requests, configurations, roles) as named value texts in
// declaration order, written in the object form (keys in any order) or the
// array form (values in declaration order), and broken structurally: a
// member left out, given twice, unknown, of the wrong type or nested deep.
#pragma once

#include <string>
#include <vector>

#include "rng.h"

namespace bv::differential {

struct Member {
  std::string key;    // as written between the quotes (escapes allowed)
  std::string value;  // JSON text
};
using Record = std::vector<Member>;

// Blanks between tokens: mostly none, sometimes JSON whitespace.
std::string blank(Rng& rng);

// Keys in declaration order or shuffled; `keep_first` members stay in front.
std::string object_text(Record record, Rng& rng, std::size_t keep_first = 0);
std::string array_text(const Record& record, Rng& rng);
// The object form, or the array form `array_percent` of the time.
std::string record_text(const Record& record, Rng& rng, unsigned array_percent);

// One structural fault; members before `from` are left alone. `depth` is the
// nesting level of the record's values, for faults at the nesting limit.
void break_record(Record& record, Rng& rng, std::size_t from, std::size_t depth);

}  // namespace bv::differential
