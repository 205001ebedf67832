#include "log_text.h"

#include <vector>

#include "log/log_lines.h"

namespace bv::serve {

std::uint64_t run_header_seq(const std::vector<StoredRun>& runs, std::size_t k) { return runs[k].first_seq + k; }

Result<std::string> log_text(Store& store, std::string_view engine, std::uint64_t after) {
  auto runs = store.runs(engine);
  if (!runs.ok()) return std::move(runs).error();
  const std::vector<StoredRun>& all = runs.value();
  std::string out;
  if (all.empty()) return out;
  // The run that holds line after + 1: the last whose header is at or before it.
  std::size_t run = 0;
  while (run + 1 < all.size() && run_header_seq(all, run + 1) <= after + 1) ++run;
  decision_log::append_header(out, run_header_seq(all, run), run_header_seq(all, run), all[run].config);
  // Stored numbers after the line asked for, within its run.
  const std::uint64_t stored_after =
      after >= run_header_seq(all, run) + 1 ? after - run - 1 : all[run].first_seq - 1;
  std::uint64_t lines = 0;
  bool full = false;
  Status read = store.requests_after(engine, stored_after, [&](std::uint64_t seq, std::string_view request,
                                                               std::string_view response) {
    while (run + 1 < all.size() && all[run + 1].first_seq <= seq) {
      ++run;
      decision_log::append_header(out, run_header_seq(all, run), run_header_seq(all, run), all[run].config);
    }
    decision_log::append_exchange(out, seq + run + 1, request, response, decision_log::LineForm::brief);
    full = ++lines >= kMaxLogLines || out.size() >= kMaxLogBytes;
    return !full;
  });
  if (!read.ok()) return std::move(read).error();
  // Runs begun after the last stored request (configuration changes with no
  // request since) end the log; a full answer leaves them to the next one.
  if (!full) {
    while (run + 1 < all.size()) {
      ++run;
      decision_log::append_header(out, run_header_seq(all, run), run_header_seq(all, run), all[run].config);
    }
  }
  return out;
}

}  // namespace bv::serve
