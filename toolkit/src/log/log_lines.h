// The lines of a decision log, version 2 (docs/decision-log.md): what every
// host writes, formatted here once. Plain functions of the texts; the
// buffering and the file are log_writer.h's.
#pragma once

#include <string>
#include <string_view>

namespace bv::decision_log {

inline constexpr int kFormatVersion = 2;

// How the line of an exchange is written.
enum class LineForm {
  brief,      // the decision, "ok" or the error: version 2's short forms
  responses,  // the whole response, as version 1 wrote it
};

// Appends the header of a run, line feed included: the format's version, the
// library that wrote it and the configuration text on one line.
void append_header(std::string& out, std::string_view config);

// Appends the line of one exchange, line feed included, and returns true;
// returns false and appends nothing for an answer that never reached the
// engine (bv::reached_engine), which is not logged.
bool append_exchange(std::string& out, std::string_view request, std::string_view response, LineForm form);

// Whether the exchange was a commit that the engine carried out: the point
// at which every host's log reaches its file.
bool is_successful_commit(std::string_view request, std::string_view response);

}  // namespace bv::decision_log
