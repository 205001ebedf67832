/*
 * Generates configuration texts for the comparison from a random source, starting from a Shape
 * that holds every value as the text to be written. A valid shape becomes a record of named
 * values, and the record becomes text, so a fault can be put in at any of these stages: in the
 * shape, in the record, in one role or in the finished text. The faulty and variant generators
 * work on a copy and leave the caller's shape as it was. Both expect a shape with at least one
 * role and one context, as valid_shape() returns, because they pick random elements from those
 * lists.
 */
#include "configurations.h"

#include <algorithm>
#include <cstdint>

#include "text_faults.h"
#include "values.h"

namespace bv::differential {

namespace {

// The position in this array is the parameter's index in the tables below and in
// Shape::parameters, so all of them must keep the same order.
constexpr const char* kParameterNames[] = {"learning_rate", "exploration", "temperature", "decay", "max_update"};

// Valid values of each parameter, written in several forms.
constexpr const char* kValidParameters[5][12] = {
    {"1", "1.0", "0.5", "5e-1", "0.001", "1e-300", "5e-324", "0.9999999999999999", "0.25", "1E0", "0.1", "0.75"},
    {"0", "-0", "0.0", "1", "1.0", "0.1", "0.25", "-0.0", "0.5", "1e-9", "0e5", "0.05"},
    {"0.01", "10", "10.0", "1", "1e1", "0.5", "2", "1e-2", "0.010000000000000000208", "9.99", "0.25", "5"},
    {"0", "1", "0.01", "0.5", "0.1", "1.0", "-0", "0.001", "0.2", "1e-3", "0.05", "0.9"},
    {"2", "2.0", "1", "0.25", "1e-300", "0.5", "2e0", "1.5", "0.1", "0.75", "5e-324", "0.05"}};
// The bounds for randomly drawn values. Entries 0 and 4 are exclusive at the low end, which
// valid_shape() corrects after drawing.
constexpr double kLow[] = {0.0, 0.0, 0.01, 0.0, 0.0};
constexpr double kHigh[] = {1.0, 1.0, 10.0, 1.0, 2.0};

// Values just outside each parameter's range (or unreadable as a number).
constexpr const char* kInvalidParameters[5][6] = {
    {"0", "-0", "-0.5", "1.0000000000000002", "2", "1e309"},
    {"-1e-300", "1.0000000000000002", "2", "-1", "1e309", "-0.1"},
    {"0.009999999999999998", "10.000000000000002", "0", "-1", "1e309", "100"},
    {"-0.1", "1.5", "1.0000000000000002", "-5e-324", "1e309", "-1"},
    {"0", "2.0000000000000004", "-1", "-0", "1e309", "3"}};

// 9007199254740991 is 2^53 - 1, the largest seed that the valid shapes use.
constexpr const char* kSeeds[] = {"0", "1", "42", "9007199254740991", "9007199254740990", "255"};

// Each form ends in the index with no other digit directly before it, so different indexes give
// different names whichever forms are drawn. Index 12 can become 62 letters and "12", "X_-12",
// "12" or, with prefix "c", "c12".
std::string identifier(Rng& rng, const char* prefix, std::size_t index) {
  const std::string tail = std::to_string(index);
  switch (rng.below(40)) {
    case 0: return std::string(64 - tail.size(), 'a') + tail;  // the longest
    case 1: return "X_-" + tail;
    case 2: return tail;
    default: return prefix + tail;
  }
}

std::vector<std::string> identifiers(Rng& rng, const char* prefix, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) names.push_back(identifier(rng, prefix, k));
  // Now and then the names are not in index order, so the order of the list carries information of
  // its own.
  if (rng.chance(20)) rng.shuffle(names);
  return names;
}

std::string string_list(const std::vector<std::string>& names, Rng& rng) {
  std::string text = "[";
  for (std::size_t k = 0; k < names.size(); ++k) text += (k ? "," : "") + blank(rng) + quoted(names[k]);
  return text + "]";
}

Record role_record(const RoleShape& role, Rng& rng) {
  return {{"id", quoted(role.id)}, {"actions", string_list(role.actions, rng)}};
}

std::string roles_text(const std::vector<RoleShape>& roles, Rng& rng, bool break_one) {
  // The value roles.size() matches no index in the loop and leaves every role intact. It is what
  // break_one = false selects, and the + 1 also keeps the range non-empty for an empty list.
  const std::size_t broken = break_one ? rng.below(roles.size() + 1) : roles.size();
  std::string text = "[";
  for (std::size_t k = 0; k < roles.size(); ++k) {
    Record role = role_record(roles[k], rng);
    if (k == broken) {
      if (rng.chance(20)) {
        text += (k ? "," : "") + odd_value(rng);  // neither an object nor an array
        continue;
      }
      break_record(role, rng, 0, 3);
    }
    text += (k ? "," : "") + record_text(role, rng, 30);
  }
  return text + "]";
}

// Breaks one rule of the validation; the text still reads.
void break_validation(Shape& shape, Rng& rng) {
  // Names that are empty, hold a character outside the accepted set, or are too long: the last has
  // 65 characters, one over the limit. The doubled backslashes put a JSON escape into the name as
  // text.
  const auto bad_identifier = [&rng] {
    const char* bad[] = {
        "",         "a b",    "a.b", "\xc3\xa9", "\\u00e9",
        "a\\u0000", "tab\\t", "@",   "a/b",      "01234567890123456789012345678901234567890123456789012345678901234"};
    return std::string(rng.pick(bad));
  };
  // A reference into shape.roles. The cases that clear or extend that list invalidate it and must
  // not use it afterwards.
  RoleShape& role = shape.roles[rng.below(shape.roles.size())];
  switch (rng.below(12)) {
    // 2^53 is one above the largest valid seed; the other value, 2^64 - 1, still fits 64 bits, so
    // it is out of range without being unreadable as an unsigned integer.
    case 0: shape.seed = rng.chance(50) ? "9007199254740992" : "18446744073709551615"; return;
    case 1:
      // Either no role or 33, one more than the limit. The fillers start with "q", which no
      // generated role name does, so only the count is wrong and no name repeats. Contexts (65)
      // and actions (33) are handled the same way below.
      if (rng.chance(50)) {
        shape.roles.clear();
      } else {
        while (shape.roles.size() < 33) shape.roles.push_back({"q" + std::to_string(shape.roles.size()), {"a"}});
      }
      return;
    case 2:
      if (rng.chance(50)) {
        shape.contexts.clear();
      } else {
        while (shape.contexts.size() < 65) shape.contexts.push_back("k" + std::to_string(shape.contexts.size()));
      }
      return;
    case 3: shape.contexts[rng.below(shape.contexts.size())] = bad_identifier(); return;
    case 4: shape.contexts.push_back(rng.pick(shape.contexts)); return;
    case 5: role.id = bad_identifier(); return;
    // Repeats only the id; the action list is a fresh valid one, so the duplicate name is the
    // single fault.
    case 6: shape.roles.push_back({rng.pick(shape.roles).id, {"a"}}); return;
    case 7:
      if (rng.chance(50)) {
        role.actions.clear();
      } else {
        while (role.actions.size() < 33) role.actions.push_back("z" + std::to_string(role.actions.size()));
      }
      return;
    case 8: role.actions[rng.below(role.actions.size())] = bad_identifier(); return;
    case 9: role.actions.push_back(rng.pick(role.actions)); return;
    case 10: {
      // 4097 cells or more, with every name valid.
      shape.contexts.clear();
      for (std::size_t j = 0; j < 64; ++j) shape.contexts.push_back("c" + std::to_string(j));
      shape.roles.clear();
      for (std::size_t r = 0; r < 32; ++r) shape.roles.push_back({"r" + std::to_string(r), {"a", "b"}});
      // 32 roles with two actions each over 64 contexts make exactly 4096 cells. A third action in
      // one role adds 64 more, 4160 in all, while each separate count stays within its own limit.
      shape.roles[rng.below(32)].actions.push_back("c");
      return;
    }
    default: {
      const std::size_t which = rng.below(5);
      shape.parameters[which] = kInvalidParameters[which][rng.below(6)];
    }
  }
}

}  // namespace

// Several names differ from generated ones only in case or by a trailing space, such as "R0" and
// "r0 " against "r0", so an inexact lookup would show up.
std::string stranger_identifier(Rng& rng) {
  const char* names[] = {"rx",       "cx",
                         "zz",       "a 0",
                         "",         "A0",
                         "R0",       "C0",
                         "r0 ",      "\\u0061\\u0030",
                         "\xc3\xa9", "01234567890123456789012345678901234567890123456789012345678901234",
                         "a\\u0000"};
  return rng.pick(names);
}

Shape valid_shape(Rng& rng) {
  Shape shape;
  // Shifting a 64-bit value right by 11 leaves at most 53 bits, so the seed cannot exceed
  // 9007199254740991. The second shift, by 0 to 52, spreads the seeds over all magnitudes instead
  // of mostly huge ones.
  shape.seed = rng.chance(60) ? std::to_string(rng.next() >> 11 >> rng.below(53)) : rng.pick(kSeeds);
  std::size_t roles = 1 + rng.below(3);
  std::size_t contexts = 1 + rng.below(3);
  std::size_t most_actions = 4;
  std::size_t most_cells = 4096;
  // Large engines are rare: every inspection of one is a long text.
  const std::size_t size = rng.below(5000);
  if (size < 1) {
    roles = 32;  // 4096 cells exactly
    contexts = 64;
    most_actions = 2;
  } else if (size < 100) {
    roles = 1 + rng.below(32);
    contexts = 1 + rng.below(64);
    most_actions = 1 + rng.below(32);
    most_cells = 256;
  }
  shape.contexts = identifiers(rng, "c", contexts);
  std::size_t cells = 0;
  for (const std::string& id : identifiers(rng, "r", roles)) {
    // Cells are actions times contexts, summed over the roles. With 64 contexts and a limit of
    // 256, a first role that draws 6 actions is cut to 4 and uses up the limit; the next cannot
    // fit even one action, so the loop ends with fewer roles than drawn.
    std::size_t actions = size < 1 ? 2 : 1 + rng.below(most_actions);
    while (actions > 1 && cells + actions * contexts > most_cells) --actions;
    if (!shape.roles.empty() && cells + actions * contexts > most_cells) break;
    cells += actions * contexts;
    shape.roles.push_back({id, identifiers(rng, "a", actions)});
  }
  for (std::size_t k = 0; k < 5; ++k) {
    shape.parameters[k] = rng.chance(50) ? kValidParameters[k][rng.below(12)] : double_text(rng, kLow[k], kHigh[k]);
    // The open lower bounds: a random 0 is not valid there.
    if ((k == 0 || k == 4) && std::strtod(shape.parameters[k].c_str(), nullptr) <= 0.0) shape.parameters[k] = "0.5";
    // The text is judged by the number it reads back as, so "0.010000000000000000208" stays: it is
    // the same double as 0.01.
    if (k == 2 && std::strtod(shape.parameters[k].c_str(), nullptr) < 0.01) shape.parameters[k] = "0.01";
  }
  return shape;
}

// The order is relied on: faulty_config_text() replaces the seed at index 0, the roles at 1 and
// the contexts at 2.
Record config_record(const Shape& shape, Rng& rng) {
  Record record{{"seed", shape.seed},
                {"roles", roles_text(shape.roles, rng, false)},
                {"contexts", string_list(shape.contexts, rng)}};
  for (std::size_t k = 0; k < 5; ++k) record.push_back({kParameterNames[k], shape.parameters[k]});
  return record;
}

std::string config_text(const Shape& shape, Rng& rng) { return record_text(config_record(shape, rng), rng, 15); }

std::string faulty_config_text(const Shape& original, Rng& rng) {
  Shape shape = original;
  // Of ten draws, three break a validation rule, two the record, one a role, one a value's type,
  // one replaces the whole text and two damage the finished text.
  switch (rng.below(10)) {
    case 0:
    case 1:
    case 2: break_validation(shape, rng); return config_text(shape, rng);
    case 3:
    case 4: {
      Record record = config_record(shape, rng);
      break_record(record, rng, 0, 2);
      return record_text(record, rng, 15);
    }
    case 5: {
      Record record = config_record(shape, rng);
      record[1].value = roles_text(shape.roles, rng, true);
      return record_text(record, rng, 15);
    }
    case 6: {
      // A seed the reader refuses, or a list of the wrong kind.
      Record record = config_record(shape, rng);
      const char* seeds[] = {"-1",  "1.5",   "1e3",  "18446744073709551616", "-9223372036854775808", "-0",
                             "1.0", "\"7\"", "null", "9007199254740991.0"};
      const char* lists[] = {"[1]", "[null]", "\"c\"", "{}", "[[]]", "[\"c\",1]", "[\"c\",]"};
      if (rng.chance(50)) {
        record[0].value = rng.pick(seeds);
      } else {
        // Index 1 or 2, the roles or the contexts.
        record[1 + rng.below(2)].value = rng.pick(lists);
      }
      return record_text(record, rng, 15);
    }
    case 7: {
      const char* whole[] = {"",   " ",  "\n\t", "null",         "true",      "0",     "\"config\"",
                             "[]", "{}", "[1]",  "{\"seed\":0}", "[0,[],[]]", "1e309", "-",
                             "{",  "[",  "\"",   "{\"seed\"",    "{\"seed\":"};
      return rng.pick(whole);
    }
    default: {
      std::string text = config_text(shape, rng);
      damage_text(text, rng);
      if (rng.chance(30)) damage_text(text, rng);
      return text;
    }
  }
}

std::string config_variant_text(const Shape& original, Rng& rng) {
  Shape shape = original;
  switch (rng.below(8)) {
    case 0:
    case 1: break;  // equal, written afresh
    case 2: {
      // Equal values in other digits: 0.5 as 5e-1, 1 as 1.0.
      for (std::string& parameter : shape.parameters) {
        const double value = std::strtod(parameter.c_str(), nullptr);
        parameter = written_double(rng, value);
      }
      break;
    }
    case 3: {
      std::uint64_t seed = std::strtoull(shape.seed.c_str(), nullptr, 10);
      // For an even seed both forms agree (42 gives 43); for an odd one they go opposite ways (43
      // gives 44 or 42). Adding 1 to 2^53 - 1 also leaves the valid range.
      shape.seed = std::to_string(rng.chance(50) ? seed + 1 : seed ^ 1);
      break;
    }
    case 4:
      // Reversing a single context would change nothing, so its name is altered instead.
      if (shape.contexts.size() > 1) {
        std::reverse(shape.contexts.begin(), shape.contexts.end());
      } else {
        shape.contexts[0] += "x";
      }
      break;
    case 5: {
      const std::size_t which = rng.below(5);
      // Can draw the value already there, in which case the configuration stays equal.
      shape.parameters[which] = kValidParameters[which][rng.below(12)];
      break;
    }
    case 6: {
      RoleShape& role = shape.roles[rng.below(shape.roles.size())];
      if (rng.chance(50)) {
        role.actions.push_back("extra");
      } else {
        // Flips the case of a leading letter, so "r0" becomes "R0". A leading digit turns into a
        // control character instead: '0' (0x30) becomes 0x10.
        role.id[0] = static_cast<char>(role.id[0] ^ 0x20);
      }
      break;
    }
    default: return faulty_config_text(shape, rng);
  }
  return config_text(shape, rng);
}

}  // namespace bv::differential
