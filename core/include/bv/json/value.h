// An untyped JSON value, as the reader keeps it for later typed conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  std::string text;             // string
  std::vector<Value> items;     // array elements, or object member values
  std::vector<std::string> keys;  // object member names, parallel to items
};

// Descriptions of a value found where another was expected, as the
// "invalid type" and "invalid value" messages print them.
std::string describe(const Value& value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
std::string describe_real(double value);
std::string describe_string(std::string_view text);
std::string describe_boolean(bool value);

}  // namespace bv
