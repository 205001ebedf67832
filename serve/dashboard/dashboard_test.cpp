// The dashboard's checks of where a request comes from, and the grid that
// its evaluation form sends.
#include <gtest/gtest.h>

#include "dashboard_front.h"
#include "grid_query.h"

namespace bv::serve {
namespace {

TEST(DashboardRequests, HostNamesTheServiceOnly) {
  const std::vector<std::string> allowed = {"0.0.0.0", "decisions.example.org"};
  struct Case {
    std::string_view host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true},       {"localhost:8080", true},          {"LOCALHOST", true},
      {"[::1]:8080", true},           {"decisions.example.org", true},   {"Decisions.Example.org:443", true},
      {"attacker.example:8080", false}, {"localhost.attacker.example", false}, {"[::2]:8080", false},
      {"127.0.0.1.attacker.example", false}, {"127.0.0.2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed_host(c.host, allowed), c.allowed) << c.host;
}

TEST(DashboardRequests, OriginMustBeTheRequestedHost) {
  struct Case {
    std::string_view origin;
    std::string_view host;
    bool allowed;
  };
  // The origin with the right address but port 9090 fails because the whole authority is compared
  // with Host; only a name in allowed may differ from it.
  const Case cases[] = {
      {"", "127.0.0.1:8080", true},  // not a browser's cross-origin request
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://127.0.0.1:9090", "127.0.0.1:8080", false},
      {"http://attacker.example", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"https://decisions.example.org", "127.0.0.1:8080", true},  // a proxy's name, allowed
      {"https://decisions.example.org.attacker.example", "127.0.0.1:8080", false},
  };
  const std::vector<std::string> allowed = {"decisions.example.org"};
  for (const Case& c : cases) EXPECT_EQ(allowed_origin(c.origin, c.host, allowed), c.allowed) << c.origin;
}

// Three pairs give two axes, since seeds goes into its own field. The axes keep the order of the
// query, which the indexes below rely on.
TEST(DashboardGrid, ReadsAxesAndSeeds) {
  const GridQuery read = read_grid("temperature=0.1,0.3,1&exploration=0.05&seeds=4");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.grid.size(), 2U);
  EXPECT_EQ(read.grid[0].parameter, "temperature");
  EXPECT_EQ(read.grid[0].values, (std::vector<double>{0.1, 0.3, 1.0}));
  EXPECT_EQ(read.grid[1].values, (std::vector<double>{0.05}));
  EXPECT_EQ(read.seeds, 4U);
}

// Each query breaks a rule of read_grid. The last has only known names and good numbers, but its
// axes multiply to 4 x 4 x 5 = 80, over the limit on candidates.
TEST(DashboardGrid, RefusesWhatIsNotAGrid) {
  const std::string_view refused[] = {
      "",                                  // no parameter
      "seeds=2",                           // still no parameter
      "colour=1,2",                        // unknown parameter
      "temperature=0.1&temperature=0.2",   // twice
      "temperature=0.1,,0.3",              // an empty value
      "temperature=abc",                   // not a number
      "temperature=inf",                   // not finite
      "temperature",                       // no values
      "temperature=0.1&seeds=0",           // seeds out of range
      "temperature=0.1&seeds=17",
      "learning_rate=1,2,3,4&temperature=1,2,3,4&exploration=1,2,3,4,5",  // 80 candidates
  };
  // Only the presence of a message is checked, not its wording, so a query refused for another
  // reason would pass as well.
  for (const std::string_view query : refused) EXPECT_NE(read_grid(query).error, "") << query;
}

}  // namespace
}  // namespace bv::serve
