// Engines driven through the C interface for the migration tests: trained
// snapshots with learned scores, and the cells an engine holds.
#pragma once

#include <bv.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv/json/value.h"

namespace bv::migrate::testing {

struct EngineFree {
  void operator()(BvEngine* engine) const { bv_engine_free(engine); }
};
using Engine = std::unique_ptr<BvEngine, EngineFree>;

inline Engine engine_of(const std::string& config) {
  Engine engine(bv_engine_new(config.c_str()));
  if (!engine) ADD_FAILURE() << "engine refused " << config << ": " << bv_last_error();
  return engine;
}

// The response text of one request.
inline std::string answer(BvEngine* engine, const std::string& request) {
  char* text = bv_engine_request(engine, request.c_str());
  std::string out(text);
  bv_string_free(text);
  return out;
}

// The data of a success response; a failure fails the test.
inline std::string data_of(BvEngine* engine, const std::string& request) {
  const std::string response = answer(engine, request);
  constexpr std::string_view prefix = R"({"data":)";
  constexpr std::string_view suffix = R"(,"ok":true})";
  if (!response.starts_with(prefix) || !response.ends_with(suffix)) {
    ADD_FAILURE() << request << " was answered " << response;
    return {};
  }
  return response.substr(prefix.size(), response.size() - prefix.size() - suffix.size());
}

inline Value parsed(std::string_view text) {
  Result<Value> value = read_json_value(text);
  if (!value.ok()) {
    ADD_FAILURE() << "not JSON: " << text;
    return {};
  }
  return std::move(value).value();
}

inline const Value& at(const Value& object, std::string_view key) {
  for (std::size_t i = 0; i < object.keys.size(); ++i)
    if (object.keys[i] == key) return object.items[i];
  ADD_FAILURE() << "no member " << key;
  static const Value none;
  return none;
}

// Several encounters of choices over every (role, context) pair, each answered
// with a reward that depends on the action, some left unobserved; then the
// snapshot. Scores come out as doubles with many digits.
inline std::string trained_snapshot(const std::string& config_text, int encounters) {
  Engine engine = engine_of(config_text);
  const Value config = parsed(config_text);
  for (int e = 0; e < encounters; ++e) {
    for (const Value& role : at(config, "roles").items) {
      for (const Value& context : at(config, "contexts").items) {
        std::string allowed = "[";
        for (const Value& action : at(role, "actions").items) allowed += (allowed.size() > 1 ? ",\"" : "\"") + action.text + '"';
        allowed += ']';
        const Value decision = parsed(data_of(engine.get(), R"({"op":"choose","role":")" + at(role, "id").text +
                                                               R"(","context":")" + context.text +
                                                               R"(","allowed":)" + allowed + "}"));
        const std::string& action = at(decision, "action").text;
        const double reward = action.size() % 2 == 0 ? 0.7 : -0.3 + 0.1 * static_cast<double>(action.size());
        const bool observed = (e + static_cast<int>(context.text.size())) % 3 != 0;
        data_of(engine.get(), R"({"op":"feedback","decision_id":)" +
                                  std::to_string(at(decision, "decision_id").unsigned_integer) +
                                  R"(,"reward":)" + std::to_string(reward) + R"(,"observed":)" +
                                  (observed ? "true" : "false") + "}");
      }
    }
    data_of(engine.get(), R"({"op":"commit"})");
  }
  return data_of(engine.get(), R"({"op":"snapshot"})");
}

struct LearnedCell {
  std::uint64_t score_bits = 0;  // compared bit for bit
  std::uint64_t samples = 0;
  bool operator==(const LearnedCell&) const = default;
};
using CellKey = std::tuple<std::string, std::string, std::string>;

// Every cell of a snapshot or an inspection, by identity, and their order.
struct Cells {
  std::map<CellKey, LearnedCell> by_identity;
  std::vector<CellKey> order;
};

inline Cells cells_of(const Value& document) {
  Cells out;
  for (const Value& cell : at(document, "cells").items) {
    CellKey key{at(cell, "role").text, at(cell, "context").text, at(cell, "action").text};
    out.by_identity[key] = LearnedCell{std::bit_cast<std::uint64_t>(at(cell, "score").real),
                                       at(cell, "samples").unsigned_integer};
    out.order.push_back(std::move(key));
  }
  return out;
}

// A test case's name with blanks as underscores, as gtest takes it; the
// cases are records with a `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& ch : name)
      if (ch == ' ') ch = '_';
    return name;
  }
};

}  // namespace bv::migrate::testing
