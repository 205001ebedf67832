#include "command_line.h"

#include <bv/tools_api.h>

#include <charconv>
#include <iostream>
#include <string_view>
#include <vector>

namespace bv::tools {
namespace {

// A number given as an option's value, which the argument library takes as
// a value and not as an option.
bool looks_like_number(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// The option of `name` ("--save", "-o", "CONFIG"), or null.
const CLI::Option* option_named(const CLI::App& app, const std::string& name) {
  return const_cast<CLI::App&>(app).get_option_no_throw(name);
}

// What a value of `option` is called in a message.
std::string value_word(const CLI::Option* option) {
  if (option != nullptr && option->get_type_name() == "FILE") return "a file name";
  return "a value";
}

// The first argument that is not taken: an option the command does not
// know, or an argument too many.
std::string extra_argument(const std::string& argument) {
  if (argument.size() > 1 && argument[0] == '-' && !looks_like_number(argument)) return "unknown option " + argument;
  return "unexpected argument " + argument;
}

// "NAME: TEXT" of the argument library into its two parts.
bool split_named(const std::string& what, std::string& name, std::string& text) {
  const std::size_t colon = what.find(": ");
  if (colon == std::string::npos) return false;
  name = what.substr(0, colon);
  text = what.substr(colon + 2);
  return true;
}

std::string human_message(const CLI::App& app, const CLI::Error& error) {
  const std::string what = error.what();
  const auto code = static_cast<CLI::ExitCodes>(error.get_exit_code());
  std::string name, text;
  switch (code) {
    case CLI::ExitCodes::ExtrasError: {
      const std::size_t colon = what.find(": ");
      const std::string rest = colon == std::string::npos ? what : what.substr(colon + 2);
      return extra_argument(rest.substr(0, rest.find(' ')));
    }
    case CLI::ExitCodes::ArgumentMismatch:
      if (!split_named(what, name, text)) return what;
      if (text.starts_with("At Most")) return name + " is given more than once";
      return name + " needs " + value_word(option_named(app, name));
    case CLI::ExitCodes::RequiresError: {
      const std::size_t at = what.find(" requires ");
      return at == std::string::npos ? what : what.substr(0, at) + " needs " + what.substr(at + 10);
    }
    case CLI::ExitCodes::RequiredError:
      if (what.ends_with(" is required")) return "missing " + what.substr(0, what.size() - 12);
      return what;
    case CLI::ExitCodes::ValidationError:
      // The project's validators write the rest of the sentence.
      if (split_named(what, name, text) && option_named(app, name) != nullptr) return name + " " + text;
      return what;
    case CLI::ExitCodes::ConversionError:
      if (what.starts_with("Could not convert: ")) {
        const std::string rest = what.substr(19);
        const std::size_t equals = rest.find(" = ");
        if (equals != std::string::npos)
          return rest.substr(0, equals) + ": `" + rest.substr(equals + 3) + "` is not a number";
      }
      return what;
    default: return what;
  }
}

std::string failure_message(const CLI::App* app, const CLI::Error& error) {
  const std::string command = app->get_name();
  CLI::Formatter formatter;
  return command + ": " + human_message(*app, error) + "\n" + formatter.make_usage(app, command) + "Try '" + command +
         " --help' for more information.\n";
}

// Arguments before "--" that the argument library would misread: an option
// that the command does not know (named before anything found missing),
// and "--name=" with nothing after it (which would take the next argument).
void check_options(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-' || looks_like_number(argument)) continue;
    const std::size_t equals = argument.find('=');
    std::string name(argument.substr(0, equals));
    if (name[1] != '-') name = name.substr(0, 2);  // -ofile, -qo
    const CLI::Option* option = option_named(app, name);
    if (option == nullptr) throw CLI::ExtrasError(app.get_name(), {std::string(argument)});
    if (equals + 1 == argument.size()) throw CLI::ArgumentMismatch::TypedAtLeast(name, 1, option->get_type_name());
  }
}

}  // namespace

std::string version_text(const std::string& command) {
  return command + " " + std::string(bv::library_version()) + " (build " + std::string(bv::build_id()) + ")";
}

void prepare_command(CLI::App& app) {
  app.failure_message(failure_message);
  app.set_version_flag("--version", version_text(app.get_name()), "print the library's version and build id, and exit");
}

std::optional<int> parse_command(CLI::App& app, int argc, const char* const* argv) {
  try {
    check_options(app, argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    if (status == 0) return std::cout.flush() ? 0 : 1;
    return kExitUsage;
  }
  return std::nullopt;
}

CLI::Validator whole_number(std::uint64_t low, std::uint64_t high) {
  const std::string range =
      high == UINT64_MAX ? "≥ " + std::to_string(low) : "from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        const bool whole = !text.empty() && error != std::errc::invalid_argument && end == text.data() + text.size();
        if (!whole && !looks_like_number(text))
          return "takes a whole number " + range + ": `" + text + "` is not a number";
        if (!whole || error == std::errc::result_out_of_range || number < low || number > high)
          return "must be a whole number " + range + ", not " + text;
        return {};
      },
      "");
}

CLI::Validator file_name() {
  return CLI::Validator([](std::string& text) -> std::string { return text.empty() ? "needs a file name" : ""; }, "");
}

}  // namespace bv::tools
