// The five exported functions: each a thin translation onto the engine,
// inside a fault boundary that keeps every internal fault from the host.
#include "bv.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "bv/protocol/config_reader.h"
#include "bv/engine/config.h"
#include "bv/engine/engine.h"
#include "bv/messages.h"
#include "bv/protocol/responder.h"
#include "bv/test_hooks.h"
#include "input_string.h"
#include "last_error.h"
#include "response_strings.h"

// The handle the host holds. Once a fault escapes a request, unusable is set and nothing here
// clears it, so later requests are refused before they reach a responder that may have stopped
// halfway.
struct BvEngine {
  bv::Responder responder;
  bool unusable = false;
};

namespace {

void report_fault(const char* where, const char* what) {
  std::fprintf(stderr, "bv: internal fault stopped in %s: %s\n", where, what);
}

// Runs body inside the fault boundary: exhausted memory ends the process,
// any other escaping exception is handed to on_fault.
template <class Body, class OnFault>
auto guarded(const char* where, Body&& body, OnFault&& on_fault) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    bv::ffi::out_of_memory();
  } catch (const std::exception& fault) {
    report_fault(where, fault.what());
  } catch (...) {
    report_fault(where, "unknown exception");
  }
  // Reached only after a fault other than exhausted memory. The handlers above do not cover this
  // call, so on_fault, whose report allocates, needs its own try to keep a second exception from
  // the host.
  try {
    return on_fault();
  } catch (...) {
    bv::ffi::out_of_memory();  // only allocation can fail while reporting
  }
}

}  // namespace

extern "C" BV_API BvEngine* bv_engine_new(const char* config_json) {
  return guarded(
      "bv_engine_new",
      [&]() -> BvEngine* {
        // Cleared first, so a message left by an earlier call on this thread cannot be taken for
        // this call's result.
        bv::ffi::clear_last_error();
        auto text = bv::ffi::input_string(config_json);
        if (!text.ok()) {
          bv::ffi::record_error(text.error().message);
          return nullptr;
        }
#ifdef BV_TEST_HOOKS
        if (bv::test_hooks::before_create != nullptr) bv::test_hooks::before_create(text.value());
#endif
        auto config = bv::read_config_text(text.value());
        if (!config.ok()) {
          // Only reader failures get the prefix; the configuration fuzz target uses it to tell
          // them from the messages of create.
          bv::ffi::record_error(std::string(bv::kInvalidConfigPrefix) + config.error().message);
          return nullptr;
        }
        auto engine = bv::Engine::create(std::move(config).value());
        if (!engine.ok()) {
          bv::ffi::record_error(engine.error().message);
          return nullptr;
        }
        return new BvEngine{bv::Responder(std::move(engine).value()), false};
      },
      []() -> BvEngine* {
        bv::ffi::record_error("engine construction panicked");
        return nullptr;
      });
}

extern "C" BV_API char* bv_engine_request(BvEngine* engine, const char* request_json) {
  bv::OwnedText response = guarded(
      "bv_engine_request",
      [&]() -> bv::OwnedText {
        bv::ffi::clear_last_error();
        const char* failure = nullptr;
        std::string_view text;
        if (engine == nullptr) {
          failure = bv::kNullHandleMessage.data();
        } else if (engine->unusable) {
          failure = bv::kUnusableHandleMessage.data();
        } else {
          // Fills text when it returns null, so an accepted request builds no Result. The view
          // borrows the host's buffer for this call.
          failure = bv::ffi::input_fault(request_json, text);
        }
        if (failure != nullptr) [[unlikely]] {
          bv::ffi::record_error(failure);
          return bv::ffi::error_json(failure);
        }
        return engine->responder.request(text);
      },
      [&]() -> bv::OwnedText {
        const char* kPanicked = bv::kPanickedMessage.data();
        // The null test matters because reporting a null handle can itself fault and end up here.
        if (engine != nullptr) engine->unusable = true;
        bv::ffi::record_error(kPanicked);
        return bv::ffi::error_json(kPanicked);
      });
  // A second boundary, since the NUL fallback makes a copy. The response may already be moved away
  // by then, so a fault here ends the process.
  return guarded(
      "bv_engine_request", [&] { return bv::ffi::owned_string(std::move(response)); },
      []() -> char* { bv::ffi::out_of_memory(); });
}

extern "C" BV_API void bv_engine_free(BvEngine* engine) {
  delete engine;  // destruction cannot throw: destructors are noexcept
}

// Points into the calling thread's slot: the host must not free it, and must copy it before its
// next bv_engine_new or bv_engine_request on that thread, as both clear the slot.
extern "C" BV_API const char* bv_last_error(void) { return bv::ffi::read_last_error(); }

extern "C" BV_API void bv_string_free(char* response) { std::free(response); }
