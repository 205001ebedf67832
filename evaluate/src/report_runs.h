// The runs of a log in the report: where each began, how the candidates
// crossed into it (went on, or migrated, and by which options), and where
// they started.
#pragma once

#include <string>
#include <vector>

#include "bv_evaluate/evaluate.h"

namespace bv::evaluate {

// The runs and the candidates' start, into the log's summary; a change of
// configuration without a migration line is told in `warnings` too.
void summarize_runs(const DecisionLog& log, LogSummary& summary, std::vector<std::string>& warnings);

// ,"runs":[...] for the report's "log" object (after "lines").
void append_runs_json(std::string& out, const LogSummary& summary);
// ,"start":{...} for the report's "log" object (after "smallest_probability").
void append_start_json(std::string& out, const LogSummary& summary);
// The lines of the table that tell of the runs and the start: none for a log
// of one run that began without a restore.
std::string runs_text(const LogSummary& summary);

}  // namespace bv::evaluate
