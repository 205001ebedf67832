/*
 * Rewrites a version 1 log as version 2 by cutting and joining text, without parsing the JSON. The
 * header gains the library's build and version, and each call line has its response replaced by a
 * shorter decision, error or ok field unless the responses are to be kept. Numbers are copied
 * digit for digit, but the search strings rely on the exact key order and spacing of the input.
 */
#include "log_versions.h"

#include <stdexcept>

namespace bv::evaluate::check {

namespace {

// {"data":{"action":"a","baseline":false,"decision_id":7,"probabilities":[{"action":"a","probability":0.5},...]},"ok":true}
// as {"action":"a","baseline":false,"id":7,"probabilities":[0.5,...]}
std::string decision(std::string_view response) {
  constexpr std::string_view kOpen = R"({"data":)";
  constexpr std::string_view kId = R"("decision_id":)";
  constexpr std::string_view kList = R"("probabilities":[)";
  constexpr std::string_view kNumber = R"("probability":)";
  const std::size_t id = response.find(kId);
  const std::size_t list = response.find(kList);
  std::string out(response.substr(kOpen.size(), id - kOpen.size()));
  out += R"("id":)";
  out += response.substr(id + kId.size(), list - id - kId.size());
  out += kList;
  for (std::size_t at = response.find(kNumber, list); at != std::string_view::npos;
       at = response.find(kNumber, at)) {
    at += kNumber.size();
    // A comma goes before each number but the first, which follows the opening bracket directly.
    if (out.back() != '[') out += ',';
    out += response.substr(at, response.find('}', at) - at);
  }
  return out + "]}";
}

std::string call_line(std::string_view line) {
  constexpr std::string_view kResponse = R"(,"response":)";
  // Searches from the end because the request may itself contain this text.
  const std::size_t split = line.rfind(kResponse);
  if (split == std::string_view::npos) throw std::invalid_argument("not a call line: " + std::string(line));
  const std::string_view request = line.substr(0, split);  // {"request":REQUEST
  // The last 1 taken off is the closing brace of the whole line, which each return adds back.
  const std::string_view response = line.substr(split + kResponse.size(), line.size() - split - kResponse.size() - 1);
  if (response.starts_with(R"({"error":)"))
    return std::string(request) + R"(,"error":)" + std::string(response.substr(9, response.rfind(R"(,"ok":false})") - 9)) + "}";
  if (response.starts_with(R"({"data":{"action":")")) return std::string(request) + R"(,"decision":)" + decision(response) + "}";
  return std::string(request) + R"(,"ok":true})";
}

}  // namespace

// library_version and build go in unescaped, so they must already be valid inside a JSON string. A
// last line without a newline gains one, and an empty text stays empty.
std::string version_2_log(std::string_view version_1, std::string_view library_version, std::string_view build,
                          bool keep_responses) {
  constexpr std::string_view kHeader = R"({"bv_log":1,"config":)";
  std::string out;
  out.reserve(version_1.size());
  std::size_t from = 0;
  while (from < version_1.size()) {
    std::size_t end = version_1.find('\n', from);
    if (end == std::string_view::npos) end = version_1.size();
    const std::string_view line = version_1.substr(from, end - from);
    from = end + 1;
    if (line.starts_with(kHeader)) {
      out += R"({"bv_log":2,"library":{"build":")" + std::string(build) + R"(","version":")" +
             std::string(library_version) + R"("},"config":)";
      out += line.substr(kHeader.size());
    } else {
      out += keep_responses ? std::string(line) : call_line(line);
    }
    out += '\n';
  }
  return out;
}

}  // namespace bv::evaluate::check
