#include "bv/protocol/config_reader.h"

#include "bv/protocol/cursors.h"

namespace bv {

Result<Config> read_config_text(std::string_view text) {
  if (Config config; read_usual_config(text, config)) return config;
  return read_general_config_text(text);
}

Result<Config> read_general_config_text(std::string_view text) {
  TextReader reader(text);
  TextCursor cursor(reader);
  Config config;
  Status read = read_config(cursor, config);
  if (read.ok()) read = reader.finish();
  if (!read.ok()) return std::move(read).error();
  return config;
}

}  // namespace bv
