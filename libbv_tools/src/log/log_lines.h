// The lines of a decision log, version 2 (docs/decision-log.md): what every
// host writes, formatted here once. Plain functions of the texts; the
// buffering and the file are log_writer.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv::decision_log {

inline constexpr int kFormatVersion = 2;

// How the line of an exchange is written.
enum class LineForm {
  brief,      // the decision, "ok" or the error: version 2's short forms
  responses,  // the whole response, as version 1 wrote it
};

// Every line begins with its sequence number, {"seq":N, ... : one more than
// the line before it, across the runs and the files of a log.

// The sequence number a line begins with, as the functions below write it;
// 0 when it begins otherwise.
std::uint64_t leading_seq(std::string_view line);

// Appends the header of a run, line feed included: the format's version, the
// run's id (the seq of the run's first header), the library that wrote it
// and the configuration text on one line.
void append_header(std::string& out, std::uint64_t seq, std::uint64_t run, std::string_view config);

// Appends the line of one exchange, line feed included, and returns true;
// returns false and appends nothing for an answer that never reached the
// engine (bv::reached_engine), which is not logged.
bool append_exchange(std::string& out, std::uint64_t seq, std::string_view request, std::string_view response,
                     LineForm form);

// Appends the migration line of a run whose engine restores a migrated
// snapshot: the migrate options object and the migrator's report, each a
// JSON text, put on one line.
void append_migration(std::string& out, std::uint64_t seq, std::string_view options, std::string_view report);

// Whether the exchange was a commit that the engine carried out: the point
// at which every host's log reaches its file.
bool is_successful_commit(std::string_view request, std::string_view response);

}  // namespace bv::decision_log
