// One engine reached through the library's C interface, as any host reaches
// it, freed when it leaves scope.
#pragma once

#include <string>
#include <string_view>

#include "bv/error.h"

struct BvEngine;

namespace bv::migrate {

class EngineHandle {
 public:
  // The engine of a configuration text, or the library's message.
  static Result<EngineHandle> create(std::string_view config);

  EngineHandle(EngineHandle&& other) noexcept;
  EngineHandle& operator=(EngineHandle&& other) noexcept;
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;
  ~EngineHandle();

  // The data of a success response, or the message of an error response.
  Result<std::string> request(std::string_view text) const;

 private:
  explicit EngineHandle(BvEngine* engine) : engine_(engine) {}
  BvEngine* engine_ = nullptr;
};

}  // namespace bv::migrate
