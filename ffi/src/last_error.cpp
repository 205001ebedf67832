#include "last_error.h"

#include <string>

namespace bv::ffi {
namespace {

struct Slot {
  std::string text;
  bool set = false;
};

// Created on first use by each thread, released when the thread ends.
thread_local Slot last_error;

}  // namespace

void record_error(std::string_view message) {
  std::string copy;
  copy.reserve(message.size());
  for (char c : message) {
    if (c == '\0') {
      copy += "\\0";
    } else {
      copy.push_back(c);
    }
  }
  last_error.text = std::move(copy);
  last_error.set = true;
}

void clear_last_error() {
  if (!last_error.set) return;
  std::string().swap(last_error.text);
  last_error.set = false;
}

const char* read_last_error() { return last_error.set ? last_error.text.c_str() : nullptr; }

}  // namespace bv::ffi
