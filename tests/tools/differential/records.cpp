#include "records.h"

#include <algorithm>

#include "values.h"

namespace bv::differential {

std::string blank(Rng& rng) {
  if (!rng.chance(8)) return "";
  const char* blanks[] = {" ", "\n", "\t", "\r\n", "  ", " \n\t\r "};
  return rng.pick(blanks);
}

namespace {

// How serialisers lay out a record: blanks drawn at random between the
// tokens, or one space after every comma and colon and nowhere else.
struct Layout {
  bool after_separators = false;
  std::string before(Rng& rng) const { return after_separators ? "" : blank(rng); }
  std::string after(Rng& rng) const { return after_separators ? " " : blank(rng); }
};

Layout draw_layout(Rng& rng) { return Layout{rng.chance(15)}; }

}  // namespace

std::string object_text(Record record, Rng& rng, std::size_t keep_first) {
  // Keys as declared, shuffled after the first `keep_first`, or in byte
  // order (as serialisers that sort keys write them), "op" among them.
  if (rng.chance(15)) {
    std::stable_sort(record.begin(), record.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  } else if (rng.chance(30) && record.size() > keep_first) {
    std::vector<Member> rest(record.begin() + static_cast<std::ptrdiff_t>(keep_first), record.end());
    rng.shuffle(rest);
    std::copy(rest.begin(), rest.end(), record.begin() + static_cast<std::ptrdiff_t>(keep_first));
  }
  const Layout layout = draw_layout(rng);
  std::string text = layout.before(rng) + "{";
  for (std::size_t k = 0; k < record.size(); ++k) {
    if (k > 0) text += layout.before(rng) + ",";
    text += (k > 0 ? layout.after(rng) : layout.before(rng)) + quoted(record[k].key) + layout.before(rng) + ":" +
            layout.after(rng) + record[k].value;
  }
  return text + layout.before(rng) + "}" + layout.before(rng);
}

std::string array_text(const Record& record, Rng& rng) {
  const Layout layout = draw_layout(rng);
  std::string text = layout.before(rng) + "[";
  for (std::size_t k = 0; k < record.size(); ++k) {
    if (k > 0) text += layout.before(rng) + ",";
    text += (k > 0 ? layout.after(rng) : layout.before(rng)) + record[k].value;
  }
  return text + layout.before(rng) + "]" + layout.before(rng);
}

std::string record_text(const Record& record, Rng& rng, unsigned array_percent) {
  return rng.chance(array_percent) ? array_text(record, rng) : object_text(record, rng);
}

void break_record(Record& record, Rng& rng, std::size_t from, std::size_t depth) {
  const bool has_own = record.size() > from;
  const std::size_t at = has_own ? from + rng.below(record.size() - from) : 0;
  const auto position = [&](std::size_t k) { return record.begin() + static_cast<std::ptrdiff_t>(k); };
  switch (has_own ? rng.below(7) : 2 + 2 * rng.below(2)) {
    case 0: record.erase(position(at)); return;  // missing (or too few values)
    case 1: {
      // Given twice: the same value, or another; next to it or at the end.
      Member copy = record[at];
      if (rng.chance(50)) copy.value = odd_value(rng);
      record.insert(rng.chance(50) ? position(at + 1) : record.end(), copy);
      return;
    }
    case 2: {
      // Unknown (or too many values).
      Member extra{odd_key(rng, has_own ? record[at].key : "op"), odd_value(rng)};
      record.insert(position(from + rng.below(record.size() - from + 1)), extra);
      return;
    }
    case 3: record[at].value = odd_value(rng); return;  // wrong type or range
    case 4: {
      // Nested at the limit: 127 levels pass the reader, 128 do not.
      const std::size_t levels = 125 + rng.below(5);
      const std::size_t inner = levels > depth ? levels - depth : 1;
      Member deep{has_own ? record[at].key : "deep", nested(inner, rng)};
      if (has_own) {
        record[at] = deep;
      } else {
        record.push_back(deep);
      }
      return;
    }
    case 5: record[at].value = broken_number(rng); return;
    default: std::swap(record[at], record[from + rng.below(record.size() - from)]); return;
  }
}

}  // namespace bv::differential
