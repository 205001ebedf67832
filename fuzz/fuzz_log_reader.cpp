// Decision-log text straight into the evaluator's reader.
//
// Properties: reading never crashes and gives the same outcome each time; a
// log that reads holds steps that agree with its figures (one step per
// decision used, one per commit, decisions no more than lines, sums of the
// rewards, the smallest probability, the longest encounter, the first line
// of each identifier), every step's indices lie within the header's
// configuration; its messages and warnings are UTF-8; the steps held in
// memory and the steps spilled to a file a step at a time are the same;
// and the same text read from a file, in blocks, reads as it does in memory.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/decision_log.h"
#include "fuzz_checks.h"
#include "fuzz_log_checks.h"

namespace {

namespace ev = bv::evaluate;
using bv::fuzz::check_figures;
using bv::fuzz::same_outcome;
using bv::fuzz::summary;

// One file of the target's own, rewritten for each input.
const std::string& scratch_path() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bv_fuzz_log_XXXXXX";
    BV_CHECK(::mkdtemp(folder.data()) != nullptr, folder);
    return folder + "/log.jsonl";
  }();
  return path;
}

bool write_file(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto first = ev::read_log(text);
  const auto again = ev::read_log(text);
  BV_CHECK(same_outcome(first, again), summary(first) + " | " + summary(again));
  // Messages and warnings go into JSON reports and envelopes.
  if (!first.ok()) BV_CHECK(bv::fuzz::valid_utf8(first.failure().message), first.failure().message);
  if (first.ok()) {
    for (const std::string& warning : first.value().warnings) BV_CHECK(bv::fuzz::valid_utf8(warning), warning);
    check_figures(first.value(), text);
  }

  // Every step spilled, read back a step at a time, and steps in small chunks.
  const auto spilled = ev::read_log(text, ev::StepHolding{0, 1});
  BV_CHECK(same_outcome(first, spilled), summary(first) + " | " + summary(spilled));
  BV_CHECK(!spilled.ok() || spilled.value().spilled != nullptr, summary(spilled));
  const auto chunked = ev::read_log(text, ev::StepHolding{2, 3});
  BV_CHECK(same_outcome(first, chunked), summary(first) + " | " + summary(chunked));

  const std::string& path = scratch_path();
  BV_CHECK(write_file(path, text), path);
  const auto from_file = ev::read_log_file(path);
  BV_CHECK(same_outcome(first, from_file), summary(first) + " | " + summary(from_file));
  return 0;
}
