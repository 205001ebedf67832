// One build of libbv.so loaded with dlopen, and the engines a stream keeps
// in it. RTLD_LOCAL keeps two builds apart in one process: each has its own
// symbols and its own thread's last error.
#pragma once

#include <array>
#include <string>

#include "bv.h"
#include "call.h"

namespace bv::differential {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads the library at `path`; on failure returns false with the reason in `why`.
  bool open(const std::string& path, std::string& why);

  // Runs one call on this library and reports what came back.
  Outcome run(const Call& call);
  // Frees every engine of the stream (their last errors are not compared).
  void release_all();

 private:
  void* handle_ = nullptr;
  BvEngine* (*engine_new_)(const char*) = nullptr;
  char* (*engine_request_)(BvEngine*, const char*) = nullptr;
  void (*engine_free_)(BvEngine*) = nullptr;
  const char* (*last_error_)() = nullptr;
  void (*string_free_)(char*) = nullptr;
  std::array<BvEngine*, kSlots> engines_{};
};

}  // namespace bv::differential
