/*
 * Writes a configuration as compact JSON with its members in alphabetical order, and reads one
 * back from an object or from an array that lists the values by position. read_configuration
 * parses a text and hands its root to read_configuration_value, which can also take a value inside
 * a larger document. Reading stops at the first member that is absent or of the wrong type, with a
 * malformed-log failure that begins with `where`.
 */
#include "bv_evaluate/configuration.h"

#include <bv/json/reader.h>
#include <bv/json/writer.h>

#include "configuration_value.h"

namespace bv::evaluate {

const ParameterField* find_parameter(std::string_view name) {
  for (const ParameterField& field : kParameterFields)
    if (field.name == name) return &field;
  return nullptr;
}

std::string parameter_names() {
  std::string out;
  for (const ParameterField& field : kParameterFields) {
    if (!out.empty()) out += ", ";
    out += field.name;
  }
  return out;
}

namespace {

Failure malformed(std::string_view where, std::string_view what) {
  return Failure{ExitStatus::malformed_log, std::string(where) + ": " + std::string(what)};
}

// A list of identifiers; nothing when the value is not a list of strings.
std::optional<std::vector<std::string>> read_names(const std::optional<JsonView>& value) {
  // An absent value and one of the wrong type give the same answer, so a caller tests once for
  // both. An empty list is accepted.
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const JsonView& element : value->elements()) {
    if (!element.is_string()) return std::nullopt;
    out.emplace_back(element.string());
  }
  return out;
}

}  // namespace

// The parameters are written out by hand here, while the reader walks kParameterFields. One added
// to that table must be added here and to `kOrder` too, or the reader refuses what this writes and
// every configuration in the array form.
std::string write_configuration(const Configuration& config) {
  std::string out = "{\"contexts\":";
  append_json_strings(out, config.contexts);
  const Parameters& p = config.parameters;
  out += ",\"decay\":";
  append_double(out, p.decay);
  out += ",\"exploration\":";
  append_double(out, p.exploration);
  out += ",\"learning_rate\":";
  append_double(out, p.learning_rate);
  out += ",\"max_update\":";
  append_double(out, p.max_update);
  out += ",\"roles\":[";
  for (std::size_t i = 0; i < config.roles.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"actions\":";
    append_json_strings(out, config.roles[i].actions);
    out += ",\"id\":";
    append_json_string(out, config.roles[i].id);
    out += '}';
  }
  out += "],\"seed\":";
  out += std::to_string(config.seed);
  out += ",\"temperature\":";
  append_double(out, p.temperature);
  out += '}';
  return out;
}

Outcome<Configuration> read_configuration(std::string_view text, std::string_view where) {
  // `document` lives only for this call; the result keeps its names as strings of its own.
  Document document;
  document.text = text;
  Status read = read_document(text, document);
  if (!read.ok()) return malformed(where, read.error().message);
  return read_configuration_value(JsonView(document, 0), where);
}

Outcome<Configuration> read_configuration_value(const JsonView& root, std::string_view where) {
  if (!root.is_object() && !root.is_array()) return malformed(where, "expected a configuration object");
  // The array form lists the values in this order.
  static constexpr std::string_view kOrder[] = {"seed",        "roles",       "contexts", "learning_rate",
                                                "exploration", "temperature", "decay",    "max_update"};
  const std::vector<JsonView> elements = root.elements();
  // Finds a member by its name, or in the array form by its place in `kOrder`: `decay` is element
  // 6 counted from 0, so an array of six elements has none. Elements beyond the eighth are
  // ignored.
  auto field = [&](std::string_view name) -> std::optional<JsonView> {
    if (root.is_object()) return root.member(name);
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
      if (kOrder[i] == name && i < elements.size()) return elements[i];
    return std::nullopt;
  };
  Configuration config;
  const auto seed = field("seed");
  if (!seed || !seed->integer()) return malformed(where, "expected the configuration's \"seed\", an integer");
  config.seed = *seed->integer();
  const auto contexts = read_names(field("contexts"));
  if (!contexts) return malformed(where, "expected the configuration's \"contexts\", a list of strings");
  config.contexts = *contexts;
  const auto roles = field("roles");
  if (!roles || !roles->is_array()) return malformed(where, "expected the configuration's \"roles\", a list");
  for (const JsonView& role : roles->elements()) {
    // Both forms of a role fill these two, so that the one check below covers them.
    std::optional<JsonView> id;
    std::optional<std::vector<std::string>> actions;
    if (role.is_array() && role.elements().size() == 2) {  // the array form: [id, actions]
      id = role.elements()[0];
      actions = read_names(role.elements()[1]);
    } else {
      id = role.member("id");
      actions = read_names(role.member("actions"));
    }
    if (!id || !id->is_string() || !actions)
      return malformed(where, "expected each role as {\"id\":...,\"actions\":[...]}");
    config.roles.push_back(RoleActions{std::string(id->string()), *actions});
  }
  // Every parameter in the table is required; none falls back to a default.
  for (const ParameterField& parameter : kParameterFields) {
    const auto value = field(parameter.name);
    if (!value || !value->is_number())
      return malformed(where, "expected the configuration's \"" + std::string(parameter.name) + "\", a number");
    config.parameters.*parameter.field = value->number();
  }
  return config;
}

}  // namespace bv::evaluate
