#include "bv/engine/config.h"
#include "bv/json/writer.h"

namespace bv {

void write_config(JsonWriter& out, const Config& config) {
  out.begin_object();
  out.key("contexts");
  out.begin_array();
  for (const std::string& context : config.contexts) out.string(context);
  out.end_array();
  out.key("decay");
  out.real(config.decay);
  out.key("exploration");
  out.real(config.exploration);
  out.key("learning_rate");
  out.real(config.learning_rate);
  out.key("max_update");
  out.real(config.max_update);
  out.key("roles");
  out.begin_array();
  for (const Role& role : config.roles) {
    out.begin_object();
    out.key("actions");
    out.begin_array();
    for (const std::string& action : role.actions) out.string(action);
    out.end_array();
    out.key("id");
    out.string(role.id);
    out.end_object();
  }
  out.end_array();
  out.key("seed");
  out.uint(config.seed);
  out.key("temperature");
  out.real(config.temperature);
  out.end_object();
}

}  // namespace bv
