#include "bv/engine/config.h"
#include "bv/json/writer.h"

namespace bv {
namespace {

void write_strings(JsonWriter& out, const std::vector<std::string>& texts) {
  out.put('[');
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) out.put(',');
    out.string(texts[k]);
  }
  out.put(']');
}

}  // namespace

void write_config(JsonWriter& out, const Config& config) {
  out.literal("{\"contexts\":");
  write_strings(out, config.contexts);
  out.literal(",\"decay\":");
  out.real(config.decay);
  out.literal(",\"exploration\":");
  out.real(config.exploration);
  out.literal(",\"learning_rate\":");
  out.real(config.learning_rate);
  out.literal(",\"max_update\":");
  out.real(config.max_update);
  out.literal(",\"roles\":[");
  for (std::size_t i = 0; i < config.roles.size(); ++i) {
    if (i > 0) out.put(',');
    out.literal("{\"actions\":");
    write_strings(out, config.roles[i].actions);
    out.literal(",\"id\":");
    out.string(config.roles[i].id);
    out.put('}');
  }
  out.literal("],\"seed\":");
  out.uint(config.seed);
  out.literal(",\"temperature\":");
  out.real(config.temperature);
  out.put('}');
}

}  // namespace bv
