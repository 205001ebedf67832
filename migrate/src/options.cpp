#include "bv_migrate/options.h"

#include <tuple>

namespace bv::migrate {
namespace {

inline constexpr std::tuple kOptionsTable{
    Field<Options, bool>{"reseed", &Options::reseed, false},
};
inline constexpr RecordDesc kOptionsDesc = record_desc<kOptionsTable>("struct MigrateOptions");

}  // namespace

Result<Options> read_options(std::string_view text) {
  Options options;
  std::string strings;
  const Status read = read_record_text<kOptionsTable>(text, kOptionsDesc, options, strings);
  if (!read.ok()) return read.error();
  return options;
}

}  // namespace bv::migrate
