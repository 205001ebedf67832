/*
 * Turns the token file into a list of hashes with their grants, and decides from it whether a
 * request may take a route. load() builds the new list apart and swaps it in under the mutex once
 * every entry has parsed; check() holds the mutex only to copy the shared pointer, so a reload
 * during a check leaves that check on the list it began with. Both sides meet in raw 32-byte
 * digests: entry_of() decodes them from hexadecimal, sha256() makes them from the presented token.
 */
#include "tokens.h"

#include <fstream>
#include <sstream>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "bv/tools_api.h"

namespace bv::serve {
namespace {

constexpr std::string_view kBearer = "Bearer ";

std::array<unsigned char, 32> sha256(std::string_view text) {
  std::array<unsigned char, 32> hash{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), hash.data());
  return hash;
}

std::optional<Scope> scope_of(std::string_view name) {
  if (name == "read") return Scope::read;
  if (name == "write") return Scope::write;
  if (name == "admin") return Scope::admin;
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict about members: an unknown one, or engines that is not an object, fails the entry and with
// it the whole load. sha256 is required but engines is not; an entry without grants is still a
// known token, which check() answers with 403 where a scope is needed.
Result<TokenEntry> entry_of(const Value& value, std::size_t index) {
  const std::string where = "token " + std::to_string(index + 1) + ": ";
  if (value.kind != Value::Kind::object) return Error{where + "not an object"};
  TokenEntry entry;
  bool hashed = false;
  for (std::size_t i = 0; i < value.keys.size(); ++i) {
    const Value& item = value.items[i];
    if (value.keys[i] == "sha256") {
      if (item.kind != Value::Kind::string || item.text.size() != 64) return Error{where + "sha256 must be 64 hexadecimal digits"};
      for (std::size_t k = 0; k < 32; ++k) {
        const int high = hex_digit(item.text[2 * k]);
        const int low = hex_digit(item.text[2 * k + 1]);
        if (high < 0 || low < 0) return Error{where + "sha256 must be 64 hexadecimal digits"};
        // Two digits make a byte, the high one first: "a7" gives 10 * 16 + 7 = 167.
        entry.hash[k] = static_cast<unsigned char>(high * 16 + low);
      }
      hashed = true;
    } else if (value.keys[i] == "engines" && item.kind == Value::Kind::object) {
      for (std::size_t k = 0; k < item.keys.size(); ++k) {
        const auto scope = item.items[k].kind == Value::Kind::string ? scope_of(item.items[k].text) : std::nullopt;
        if (!scope) return Error{where + "a scope is read, write or admin"};
        entry.grants.push_back(TokenGrant{item.keys[k], *scope});
      }
    } else {
      return Error{where + "unknown member " + value.keys[i]};
    }
  }
  if (!hashed) return Error{where + "sha256 is missing"};
  return entry;
}

}  // namespace

Status Tokens::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"cannot read the token file " + path};
  std::ostringstream text;
  text << file.rdbuf();
  auto value = read_json_value(text.str());
  if (!value.ok()) return Error{"token file " + path + ": " + value.error().message};
  const Value& document = value.value();
  const Value* list = nullptr;
  for (std::size_t i = 0; i < document.keys.size(); ++i) {
    if (document.keys[i] == "tokens") list = &document.items[i];
  }
  // list stays null when no member is named tokens, so it is tested before it is dereferenced.
  if (document.kind != Value::Kind::object || list == nullptr || list->kind != Value::Kind::array) {
    return Error{"token file " + path + ": expected {\"tokens\":[...]}"};
  }
  auto entries = std::make_shared<std::vector<TokenEntry>>();
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    auto entry = entry_of(list->items[i], i);
    if (!entry.ok()) return Error{"token file " + path + ": " + entry.error().message};
    entries->push_back(std::move(entry).value());
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
  return {};
}

bool Tokens::empty() const {
  std::lock_guard lock(mutex_);
  return entries_->empty();
}

int Tokens::check(std::string_view authorization, const std::string& engine, Scope scope) const {
  if (!authorization.starts_with(kBearer)) return 401;
  const auto presented = sha256(authorization.substr(kBearer.size()));
  std::shared_ptr<const std::vector<TokenEntry>> entries;
  {
    std::lock_guard lock(mutex_);
    entries = entries_;
  }
  // Every hash is compared, whichever matches, so the time tells nothing.
  const TokenEntry* found = nullptr;
  for (const TokenEntry& entry : *entries) {
    if (CRYPTO_memcmp(entry.hash.data(), presented.data(), presented.size()) == 0) found = &entry;
  }
  if (found == nullptr) return 401;
  // Scope::none asks only for a known token, whatever its grants.
  if (scope == Scope::none) return 0;
  for (const TokenGrant& grant : found->grants) {
    // An empty engine is matched by "*" alone. The >= relies on Scope's values rising from read
    // through write to admin, so a write grant passes for read and fails for admin; one sufficient
    // grant is enough, wherever it stands in the list.
    if ((grant.engine == "*" || (!engine.empty() && grant.engine == engine)) && grant.scope >= scope) return 0;
  }
  return 403;
}

std::string token_hash_hex(std::string_view token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : sha256(token)) {
    // The inverse of the decoding in entry_of(): 167 gives 'a' (10) and '7'.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace bv::serve
