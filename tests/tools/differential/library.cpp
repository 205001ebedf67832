/*
 * Loads one build of the library at run time and plays calls on it through five function pointers.
 * open must succeed before run, which uses the pointers unchecked; release_all does check, so
 * destruction also works after a failed open. Engines sit in a table by slot, and run reads the
 * last error straight after the call's own work.
 */
#include "library.h"

#include <dlfcn.h>

namespace bv::differential {

namespace {

template <class Function>
bool bind(void* library, const char* name, Function& function, std::string& why) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    why = std::string("missing symbol ") + name;
    return false;
  }
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

// Engines go first, because engine_free_ is code inside the library that dlclose may unload.
Library::~Library() {
  release_all();
  if (handle_ != nullptr) dlclose(handle_);
}

bool Library::open(const std::string& path, std::string& why) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    why = reason == nullptr ? "dlopen failed" : reason;
    return false;
  }
  return bind(handle_, "bv_engine_new", engine_new_, why) && bind(handle_, "bv_engine_request", engine_request_, why) &&
         bind(handle_, "bv_engine_free", engine_free_, why) && bind(handle_, "bv_last_error", last_error_, why) &&
         bind(handle_, "bv_string_free", string_free_, why);
}

// A slot outside the table, such as -1, becomes a null engine for a request; create and release
// index the table directly and need a slot from 0 to kSlots - 1.
Outcome Library::run(const Call& call) {
  const char* text = call.null_text ? nullptr : call.text.c_str();
  BvEngine* engine = call.slot >= 0 && call.slot < kSlots ? engines_[call.slot] : nullptr;
  Outcome outcome;
  switch (call.kind) {
    case Call::Kind::create:
      engine_free_(engine);
      engines_[call.slot] = engine_new_(text);
      outcome.handle = engines_[call.slot] != nullptr;
      break;
    case Call::Kind::request: {
      char* response = engine_request_(engine, text);
      outcome.handle = response != nullptr;
      if (response != nullptr) outcome.response = response;
      string_free_(response);
      break;
    }
    case Call::Kind::release:
      // Freeing leaves the last error of the call before alone.
      engine_free_(engine);
      engines_[call.slot] = nullptr;
      break;
  }
  const char* last = last_error_();
  outcome.has_error = last != nullptr;
  if (last != nullptr) outcome.error = last;
  return outcome;
}

void Library::release_all() {
  for (BvEngine*& engine : engines_) {
    if (engine_free_ != nullptr) engine_free_(engine);
    engine = nullptr;
  }
}

}  // namespace bv::differential
