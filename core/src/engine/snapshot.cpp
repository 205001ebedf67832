/*
 * Copies the engine's state into a Snapshot, allowed only at a clean encounter boundary. The
 * generator state travels as 16 lowercase hex digits, the form that load() accepts.
 */
#include <string>

#include "bv/engine/checks.h"
#include "bv/engine/engine.h"

namespace bv {
namespace {

// Most significant digit first, zero-filled to 16 digits.
std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the last digit back: 0x1f gives 'f', then '1', and zeros in front.
  for (std::size_t i = 16; i-- > 0;) {
    text[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace

Result<Snapshot> Engine::snapshot() const {
  BV_TRY(require(at_clean_boundary(), "snapshot requires a clean encounter boundary; commit first"));
  Snapshot snapshot;
  snapshot.config = config;
  snapshot.encounter = encounter;
  snapshot.next_decision_id = next_decision_id;
  snapshot.rng_state = hex16(rng_state);
  snapshot.cells = cells;
  snapshot.version = kSnapshotVersion;
  return snapshot;
}

}  // namespace bv
