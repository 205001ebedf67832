/*
 * Drives two libraries in lockstep through the same calls and stops at the first one they answer
 * differently. The calls come either from a stream, which is shown each agreed answer before it is
 * asked for the next call, or from a fixed list. On a difference release_all() runs on both
 * libraries, and the calls so far are returned with both answers, so the report can render the
 * last of them.
 */
#include "comparison.h"

#include "reproducer.h"

namespace bv::differential {

namespace {

std::string shown(const Call& call, const Outcome& outcome) {
  std::string text;
  if (call.kind == Call::Kind::create) {
    text = outcome.handle ? "handle" : "NULL handle";
  } else if (call.kind == Call::Kind::request) {
    text = "response " + escaped(outcome.response);
  } else {
    text = "freed";
  }
  return text + ", last error " + (outcome.has_error ? escaped(outcome.error) : std::string("NULL"));
}

}  // namespace

std::optional<Difference> compare_stream(Library& a, Library& b, Stream& stream, std::uint64_t& calls,
                                         std::FILE* trace) {
  std::vector<Call> history;
  while (std::optional<Call> call = stream.next()) {
    Outcome from_a = a.run(*call);
    Outcome from_b = b.run(*call);
    ++calls;
    // Has to come before the push below, which moves the call away.
    if (trace != nullptr) std::fprintf(trace, "%s\n  -> %s\n", describe(*call).c_str(), shown(*call, from_a).c_str());
    history.push_back(std::move(*call));
    if (!(from_a == from_b)) {
      a.release_all();
      b.release_all();
      return Difference{std::move(history), std::move(from_a), std::move(from_b)};
    }
    // Reached only when both answers are equal, so A's stands for both.
    stream.observe(from_a);
  }
  return std::nullopt;
}

std::optional<Difference> compare_calls(Library& a, Library& b, const std::vector<Call>& calls, std::uint64_t& count) {
  for (std::size_t k = 0; k < calls.size(); ++k) {
    Outcome from_a = a.run(calls[k]);
    Outcome from_b = b.run(calls[k]);
    ++count;
    if (!(from_a == from_b)) {
      a.release_all();
      b.release_all();
      // Copies calls 0 to k: a difference at k = 2 yields three calls, the differing one last.
      return Difference{std::vector<Call>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(k) + 1),
                        std::move(from_a), std::move(from_b)};
    }
  }
  a.release_all();
  b.release_all();
  return std::nullopt;
}

std::string difference_report(const Difference& difference, const std::string& name_a, const std::string& name_b) {
  // Needs a non-empty list; both comparisons ensure it by storing the differing call last.
  const Call& call = difference.calls.back();
  return "  call " + std::to_string(difference.calls.size()) + ": " + describe(call) + "\n  A (" + name_a +
         "): " + shown(call, difference.a) + "\n  B (" + name_b + "): " + shown(call, difference.b) + "\n";
}

}  // namespace bv::differential
