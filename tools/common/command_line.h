// The command line of every command: one place turns the argument
// library's faults into messages a person would write, each under the
// command's name, and gives every command --version.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace bv::tools {

// The status of a usage error, the same for every command.
inline constexpr int kExitUsage = 2;

// Sets the failure messages and --version of the command `app`.
void prepare_command(CLI::App& app);

// Parses the arguments: nothing when the command is to run, else the status
// to exit with (0 after --help or --version, kExitUsage after a message on
// standard error). An unknown option is named before anything that is
// missing.
std::optional<int> parse_command(CLI::App& app, int argc, const char* const* argv);

// A whole number in [low, high], with a message naming the range.
CLI::Validator whole_number(std::uint64_t low, std::uint64_t high = UINT64_MAX);

// A file name, which may not be empty.
CLI::Validator file_name();

// "bv-evaluate 1.0.0 (build 0123456789abcdef)".
std::string version_text(const std::string& command);

}  // namespace bv::tools
