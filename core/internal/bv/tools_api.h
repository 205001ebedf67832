// The engine as the project's own tools use it, in their own process: the
// records, the limits, the typed operations of `Engine` (records in, records
// out), and the readers and writers of the engine's documents. The
// evaluator, the migrator and the tools library include this header and no
// other of core's; hosts use the C interface of bv.h instead.
//
// What it gives:
//   - `Config`, `Role`, `Cell`, `Snapshot`, `Decision` and `Engine`
//     (bv/engine/engine.h), whose operations are `Engine::create`,
//     `choose`, `feedback`, `commit_encounter`, `age_scores`, `snapshot`
//     and `load` (a restore), each failing with the engine's own `Error`;
//   - every limit and its message (bv/engine/limits.h) and the five
//     learning parameters (`kParameterFields`);
//   - the configuration and snapshot documents, read and written exactly as
//     the engine reads and writes them, and an engine made from a
//     configuration text as bv_engine_new makes it;
//   - the C boundary's check of a text's encoding (`is_valid_utf8`);
//   - JSON values read whole (`read_json_value`, bv/json/value.h), and
//     values passed over with the engine's grammar, for a tool's own scan
//     of texts in known shapes (`json_value_end`, `json_number_value`);
//   - the tools' own request records, read from tables of fields by the same
//     strict reader as the engine's records, records inside them, and objects
//     keyed by the learning parameters;
//   - the response envelopes, which answers never reached an engine, and
//     which requests are commits;
//   - the request protocol's engine (`Responder`), and a choose request
//     read and answered in steps, for a replay that reads and writes on
//     other threads than the one that runs the engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bv/engine/engine.h"
#include "bv/engine/limits.h"
#include "bv/error.h"
#include "bv/json/utf8.h"
#include "bv/json/value.h"
#include "bv/json/writer.h"
#include "bv/messages.h"
#include "bv/protocol/field_cursor.h"
#include "bv/protocol/responder.h"

namespace bv {

// The library's version ("1.0.0") and this build's id, 16 hexadecimal
// digits made from the engine's sources: two builds of the same engine
// carry the same id. (In bv_tools_api.)
std::string_view library_version();
std::string_view build_id();

// A configuration document read from its text, as bv_engine_new reads it;
// faults carry " at line L column C".
Result<Config> read_config(std::string_view text);
// The same document as a part of a larger text of a tool's own: faults of
// the text carry their place in `text`, faults of the fields none.
Result<Config> read_config_part(std::string_view text);
// The configuration document, compact, keys in byte order, as a snapshot
// carries it.
std::string config_text(const Config& config);

// An engine made from a configuration text with bv_engine_new's messages: a
// text that is not UTF-8 ("JSON must be valid UTF-8"), then the reading
// ("invalid config JSON: " and the reader's message with its place), then
// the validation. A C string ends at its first NUL byte: a text holding one
// is the caller's to refuse.
Result<Engine> engine_of_config_text(std::string_view text);

// A snapshot document read from its text, strictly, as a restore request
// reads the one it carries: faults of the text carry their place, faults of
// the fields do not. The cells' identifiers are views of `text` or of
// `strings`, which must outlive the result. Nothing is validated beyond the
// document's shape: Engine::load does that.
Result<Snapshot> read_snapshot(std::string_view text, std::string& strings);
// The snapshot document as the engine writes it.
std::string snapshot_text(const Snapshot& snapshot);

// Reads a record of a tool's own from its text by the record's table of
// fields (see bv/protocol/record_reader.h): unknown, repeated and missing
// fields, wrong types and the array form are judged as in the engine's
// records. A text that is not UTF-8 is refused first, as the C boundary
// refuses it ("JSON must be valid UTF-8"): a message that quoted its bytes
// would not be UTF-8 either. Faults of the text carry their place, faults of
// the fields do not. String views in the record view `text` or `strings`.
template <const auto& Table, class Record>
Status read_record_text(std::string_view text, const RecordDesc& desc, Record& record, std::string& strings);
// A record inside such a record, by its own table: a tool's
// read_value(FieldCursor&, Record&) for its own record type calls it, as the
// engine's reader does for a configuration's roles. Each field's value is
// read by the read_value overload of its type.
template <const auto& Table, class Record>
Status read_record_value(FieldCursor& cursor, const RecordDesc& desc, Record& record);

// An object whose keys are learning parameters' names, each with a value of
// type Value ({"temperature":0.3,"decay":0}), in the order given; unknown and
// repeated keys are judged as in every record (or the values in the array
// form, in the parameters' order).
template <class Value>
struct ParameterValue {
  const ParameterField* field = nullptr;
  Value value{};
};
template <class Value>
Status read_parameter_values(FieldCursor& cursor, std::vector<ParameterValue<Value>>& out);

// The position just after the one JSON value that starts at `at`
// (whitespace skipped first), its grammar checked as the engine's reader
// checks it, with `open` arrays or objects already open around it counting
// against the nesting limit; npos where no whole, faultless value stands.
// What follows the value is not looked at.
std::size_t json_value_end(std::string_view text, std::size_t at, int open = 0);
// The value of bytes that json_value_end passed as one number, as a double
// field reads it: an integer as the nearest double.
double json_number_value(std::string_view number);

// {"data":DATA,"ok":true} around a JSON text, and {"error":"...","ok":false}
// with the message escaped by the engine's string rule.
std::string success_envelope(std::string_view data);
std::string error_envelope_text(std::string_view message);

// Whether an answer came from the engine's operations. A text refused at
// the C boundary (a null or unusable handle, a null or non-UTF-8 text), an
// over-size request and a request the reader refused never reached them:
// they changed nothing, and their texts need not be JSON.
bool reached_engine(std::string_view response);

// Whether a request text, read as the engine reads it, is a commit (in the
// object or the array form).
bool is_commit_request(std::string_view request);

// A choose request read as bv_engine_request reads it, when the text is in
// the plain shape hosts write and bv_engine_request would let it through;
// false for any other text, which the caller answers as a whole with
// Responder::request. The role and context view `text`, the allowed actions
// view `text` from a list in `scratch` that the next read reuses.
bool read_plain_choose(std::string_view text, RequestScratch& scratch, ChooseRequest& choose);
// bv_engine_request's answer to a choose request, from what Engine::choose
// gave for it; `recent` as the responder keeps it (its texts are the
// writer's own, so any RecentDoubles gives the same answer).
OwnedText choose_answer(const Result<Decision>& decision, RecentDoubles& recent);

// ---- the template above ----

// A value read for its grammar alone: the cursor needs somewhere to put it.
Document& skipped_values(std::string_view text);

template <const auto& Table, class Record>
Status read_record_text(std::string_view text, const RecordDesc& desc, Record& record, std::string& strings) {
  if (!is_valid_utf8(text)) return Error{std::string(kNotUtf8Message)};
  // The faults of the text come first: its grammar is read whole, then its fields.
  TextReader grammar(text, &skipped_values(text));
  BV_TRY(grammar.skip_value());
  BV_TRY(grammar.finish());
  TextReader reader(text, &skipped_values(text));
  FieldCursor cursor(reader, strings, FieldFaults::unplaced);
  return read_table_record<Table>(cursor, desc, record, [&](auto& member) { return read_value(cursor, member); });
}

template <const auto& Table, class Record>
Status read_record_value(FieldCursor& cursor, const RecordDesc& desc, Record& record) {
  return read_table_record<Table>(cursor, desc, record, [&](auto& member) { return read_value(cursor, member); });
}

// The parameters' record: one empty member per parameter, each of its own
// type, so that reading a member says which parameter its key named.
namespace parameter_keys {
template <std::size_t K>
struct Key {};
template <std::size_t K>
struct Holder {
  Key<K> key;
};
template <class Positions>
struct Keys;
template <std::size_t... K>
struct Keys<std::index_sequence<K...>> : Holder<K>... {};
using Record = Keys<std::make_index_sequence<kParameterFields.size()>>;
template <std::size_t... K>
constexpr auto table(std::index_sequence<K...>) {
  return std::tuple{Field<Record, Key<K>>{kParameterFields[K].name, &Holder<K>::key, false}...};
}
inline constexpr auto kTable = table(std::make_index_sequence<kParameterFields.size()>{});
inline constexpr RecordDesc kDesc = record_desc<kTable>("struct Parameters");
}  // namespace parameter_keys

template <class Value>
Status read_parameter_values(FieldCursor& cursor, std::vector<ParameterValue<Value>>& out) {
  parameter_keys::Record keys;
  return read_table_record<parameter_keys::kTable>(
      cursor, parameter_keys::kDesc, keys, [&]<std::size_t K>(parameter_keys::Key<K>&) {
        ParameterValue<Value>& entry = out.emplace_back();
        entry.field = &kParameterFields[K];
        return read_value(cursor, entry.value);
      });
}

}  // namespace bv
