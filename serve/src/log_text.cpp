#include "log_text.h"

#include <vector>

#include "log/log_lines.h"

namespace bv::serve {

void append_numbered(std::string& out, std::uint64_t seq, std::string_view line) {
  if (line.empty() || line.front() != '{') return;
  out += "{\"seq\":";
  out += std::to_string(seq);
  out += ',';
  out.append(line.substr(1));
}

Result<std::string> log_text(Store& store, std::string_view engine, std::uint64_t after) {
  auto runs = store.runs(engine);
  if (!runs.ok()) return std::move(runs).error();
  const std::vector<StoredRun>& all = runs.value();
  // The run that holds request after + 1: the last that starts at or before it.
  std::size_t run = 0;
  while (run + 1 < all.size() && all[run + 1].first_seq <= after + 1) ++run;
  std::string out;
  if (!all.empty()) decision_log::append_header(out, all[run].config);
  std::string line;
  std::uint64_t lines = 0;
  Status read = store.requests_after(engine, after, [&](std::uint64_t seq, std::string_view request,
                                                        std::string_view response) {
    while (run + 1 < all.size() && all[run + 1].first_seq <= seq) {
      ++run;
      decision_log::append_header(out, all[run].config);
    }
    line.clear();
    if (decision_log::append_exchange(line, request, response, decision_log::LineForm::brief)) {
      append_numbered(out, seq, line);
    }
    return ++lines < kMaxLogLines;
  });
  if (!read.ok()) return std::move(read).error();
  return out;
}

}  // namespace bv::serve
