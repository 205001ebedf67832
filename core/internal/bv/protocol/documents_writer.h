// The JSON forms of the configuration and of the documents the engine answers
// with, keys in byte order. Identifiers and the generator state are written
// without escapes: they are the engine's own, checked when its configuration
// was validated.
#pragma once

#include "bv/engine/config.h"
#include "bv/engine/documents.h"

namespace bv {

class JsonWriter;
class RecentDoubles;
struct Engine;

void write_config(JsonWriter& out, const Config& config);
// The probabilities' digits come from `recent` when it has them.
void write_decision(JsonWriter& out, const Decision& decision, RecentDoubles& recent);
// The inspection of an engine, written straight from its state.
void write_inspection(JsonWriter& out, const Engine& engine);
void write_snapshot(JsonWriter& out, const Snapshot& snapshot);

}  // namespace bv
