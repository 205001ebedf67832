// The service file: the engines to run, each with its configuration and its
// settings beside it. Its smallest form is {"engines":{"NAME":{"config":CONFIG}}}.
//
//   {"engines":{"news":{"config":{...},
//                       "snapshot_every_encounters":100, "snapshot_every_seconds":300,
//                       "retention_snapshots":2,
//                       "commit_every_seconds":0, "commit_every_decisions":0}}}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bv/error.h"
#include "engine_slot.h"

namespace bv::serve {

struct FileEngine {
  std::string name;
  std::string config;  // the configuration as compact JSON text
  EngineSettings settings;
  std::string entry;   // the whole entry as compact JSON text: what is compared between starts
};

Result<std::vector<FileEngine>> read_service_file(std::string_view text);
// One entry, as the service file or the database holds it.
Result<FileEngine> read_engine_entry(const std::string& name, std::string_view entry);

// Whether a name can name an engine: 1 to 64 ASCII letters, digits, "_" or "-".
bool valid_engine_name(std::string_view name);

}  // namespace bv::serve
