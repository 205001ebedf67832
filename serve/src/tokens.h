// Bearer tokens from the token file: only their SHA-256 hashes are kept,
// each with the scopes it grants per engine ("*" for every engine and for
// the routes of the whole service). A presented token is hashed and compared
// with every kept hash in constant time; tokens are never logged or shown.
//
// The file:
//   {"tokens":[{"sha256":"<64 hex digits>","engines":{"news":"write","*":"read"}}]}
// A scope grants those below it: admin > write > read.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bv/error.h"
#include "routes.h"

namespace bv::serve {

struct TokenGrant {
  std::string engine;  // or "*"
  Scope scope = Scope::read;
};

struct TokenEntry {
  std::array<unsigned char, 32> hash{};
  std::vector<TokenGrant> grants;
};

class Tokens {
 public:
  // Reads the file; a fault leaves the tokens in force as they were.
  Status load(const std::string& path);
  bool empty() const;

  // 0 when the Authorization header's bearer token grants `scope` on
  // `engine` (an empty engine: the whole service's routes), 401 when no
  // known token is presented, 403 when it does not grant the route.
  int check(std::string_view authorization, const std::string& engine, Scope scope) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<TokenEntry>> entries_ = std::make_shared<std::vector<TokenEntry>>();
};

// The SHA-256 of a token as 64 lowercase hexadecimal digits, for the file.
std::string token_hash_hex(std::string_view token);

}  // namespace bv::serve
