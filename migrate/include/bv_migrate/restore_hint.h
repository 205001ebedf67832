// What a host adds after the engine's "snapshot configuration does not match
// engine": which parts of the two configurations differ, and that bv-migrate
// carries the learning across. The engine's message itself stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace bv::migrate {

// The hint for a snapshot text refused by an engine made from the
// configuration text `config`, for example "the snapshot's configuration
// differs in its roles (added: striker) and parameters (seed, decay);
// bv-migrate carries what it learned over to this configuration". Empty
// when either text cannot be read or the two configurations are the same.
std::string restore_hint(std::string_view snapshot, std::string_view config);

// The tool entry for libbv_tools: {"snapshot":"<text>","config":"<text>"}
// in, {"data":{"hint":"..."},"ok":true} out ("" when there is nothing to say).
std::string restore_hint_call(std::string_view request);

}  // namespace bv::migrate
