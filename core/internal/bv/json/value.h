// A JSON value as a tree, built from a document: for tools and tests that
// want to look at a whole text (the engine itself reads documents directly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv/error.h"

namespace bv {

struct Value {
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // 0 .. 2^64-1, written without fraction or exponent
    signed_integer,    // -1 .. -2^63, written without fraction or exponent
    real,              // everything else, -0 included
    string,
    array,
    object,
  };

  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t signed_integer = 0;
  double real = 0.0;
  std::string text;               // string
  std::vector<Value> items;       // array elements, or object member values
  std::vector<std::string> keys;  // object member names, parallel to items
};

// Reads a whole text as one value (nesting limit and trailing check included).
Result<Value> read_json_value(std::string_view text);

// Writes a value back as compact JSON, members in the order they were read
// and numbers as the values they were read as: reading the text gives the
// same value again.
void append_json_value(std::string& out, const Value& value);
std::string json_text(const Value& value);

}  // namespace bv
