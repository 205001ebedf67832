// The decision log of an engine as GET .../log answers it: the stored
// requests after a sequence number, each line written by the tools library's log
// line code, and the header of every run they lie in.
//
// Every line carries the log's own sequence number ("seq"), headers
// included: the header of the k-th run (from 0) takes the number after the
// last request before it, so a stored request's line is its stored number
// plus k + 1 and a run's header is its first stored number plus k. The
// numbers of an answer therefore agree with those of any other answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv/error.h"
#include "store.h"

namespace bv::serve {

// One answer holds at most this many requests, so that it stays small; the
// client asks again after the last "seq" it got.
inline constexpr std::uint64_t kMaxLogLines = 10000;
// ... and ends after the request that takes it past this many bytes: logged
// requests may be 2 MiB each, and 10,000 of them would not fit in memory.
inline constexpr std::size_t kMaxLogBytes = 8 * 1024 * 1024;

// The log's number of the header of the k-th run (from 0), which is also
// its run id.
std::uint64_t run_header_seq(const std::vector<StoredRun>& runs, std::size_t k);

// The lines after the log's line `after`, beginning with the header of the
// run that the next line lies in.
Result<std::string> log_text(Store& store, std::string_view engine, std::uint64_t after);

}  // namespace bv::serve
