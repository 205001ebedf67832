// Configuration texts built from their parts, so that each test case states
// only what it changes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bv::migrate::testing {

struct RoleParts {
  std::string id;
  std::vector<std::string> actions;
};

struct ConfigParts {
  std::uint64_t seed = 7;
  std::vector<RoleParts> roles = {{"home", {"news", "sport", "weather"}}, {"side", {"ad1", "ad22"}}};
  std::vector<std::string> contexts = {"morning", "evening", "night"};
  // Bare members without the braces, so a case replaces all five at once. text() puts them last,
  // behind a comma, so the string must not be empty.
  std::string parameters = R"("learning_rate":0.3,"exploration":0.1,"temperature":0.5,"decay":0.05,"max_update":0.5)";

  // Names go in unescaped, so they must hold no quotes or backslashes.
  std::string text() const {
    auto names = [](const std::vector<std::string>& list) {
      std::string out = "[";
      // `out` starts as `[`, so a size above 1 means a name is already there and a comma is due;
      // an empty list gives `[]`.
      for (const std::string& name : list) out += (out.size() > 1 ? ",\"" : "\"") + name + '"';
      return out + ']';
    };
    std::string out = R"({"seed":)" + std::to_string(seed) + R"(,"roles":[)";
    for (std::size_t i = 0; i < roles.size(); ++i)
      out += (i > 0 ? "," : "") + std::string(R"({"id":")") + roles[i].id + R"(","actions":)" +
             names(roles[i].actions) + "}";
    return out + R"(],"contexts":)" + names(contexts) + "," + parameters + "}";
  }
};

}  // namespace bv::migrate::testing
