// The tools' requests: the first byte names the tool ('E' evaluate, any
// other migrate), the rest is the request text.
//
// Properties: every answer is one well-formed envelope, compact, on one
// line. Migrate (through bv_tools_call): a success's snapshot restores into
// an engine of the new configuration, which snapshots it back byte for
// byte; and migrating that snapshot to its own configuration gives the same
// bytes again. Evaluate: the request is read alone; a refused one gives the
// same error envelope through bv_tools_call (it fails before any file is
// opened), and a request that reads is run against one small log that the
// target writes at start, whatever path it names, with at most two seeds.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bv/tools_api.h"
#include "bv_tools.h"
#include "call_request.h"
#include "fuzz_checks.h"

namespace {

using bv::Value;
using bv::fuzz::Envelope;
using bv::fuzz::read_envelope;

// The checks of every answer; `text` is printed when one fails.
Envelope checked_envelope(const std::string& response, std::string_view text) {
  BV_CHECK(response.find('\n') == std::string::npos && response.find('\r') == std::string::npos,
           response + " | " + std::string(text));
  return read_envelope(response);
}

std::string tools_call(const char* tool, const std::string& request) {
  std::unique_ptr<char, void (*)(char*)> answer(bv_tools_call(tool, request.c_str()), bv_tools_free);
  BV_CHECK(answer != nullptr, request);
  return answer.get();
}

std::string migrate_request(std::string_view snapshot, std::string_view config) {
  std::string out = R"({"snapshot":)";
  bv::append_json_string(out, snapshot);
  out += R"(,"config":)";
  bv::append_json_string(out, config);
  return out + "}";
}

// The "config" text of a migrate request that succeeded, in either form.
std::string config_of_request(std::string_view request) {
  bv::Result<Value> read = bv::read_json_value(request);
  BV_CHECK(read.ok(), request);
  const Value& root = read.value();
  const Value* config = root.kind == Value::Kind::array && root.items.size() >= 2 ? &root.items[1]
                                                                                   : bv::fuzz::member(root, "config");
  BV_CHECK(config != nullptr && config->kind == Value::Kind::string, request);
  return config->text;
}

void fuzz_migrate(std::string_view request) {
  // A C string ends at its first NUL: the tool sees the text up to it.
  const std::string text(bv::fuzz::up_to_nul(request));
  const Envelope answer = checked_envelope(tools_call("migrate", text), text);
  if (!answer.ok) return;
  const Value* snapshot_value = bv::fuzz::member(answer.data(), "snapshot");
  BV_CHECK(snapshot_value != nullptr && snapshot_value->kind == Value::Kind::string &&
               bv::fuzz::member(answer.data(), "report") != nullptr,
           answer.data_text);
  const std::string& snapshot = snapshot_value->text;

  // The new snapshot restores into an engine of the new configuration.
  const std::string config = config_of_request(text);
  bv::Result<bv::Engine> engine = bv::engine_of_config_text(config);
  BV_CHECK(engine.ok(), config);
  std::string strings;
  bv::Result<bv::Snapshot> read = bv::read_snapshot(snapshot, strings);
  BV_CHECK(read.ok(), snapshot);
  const bv::Status loaded = engine.value().load(std::move(read).value());
  BV_CHECK(loaded.ok(), loaded.error().message + " | " + snapshot);
  bv::Result<bv::Snapshot> taken = engine.value().snapshot();
  BV_CHECK(taken.ok(), snapshot);
  BV_CHECK(bv::snapshot_text(taken.value()) == snapshot, bv::snapshot_text(taken.value()) + " | " + snapshot);

  // To its own configuration, the snapshot comes back as it was.
  const Envelope same = checked_envelope(tools_call("migrate", migrate_request(snapshot, config)), snapshot);
  BV_CHECK(same.ok, same.error + " | " + snapshot);
  const Value* again = bv::fuzz::member(same.data(), "snapshot");
  BV_CHECK(again != nullptr && again->text == snapshot, same.data_text + " | " + snapshot);
}

// A small log of the header's configuration, written once, in a folder of
// the target's own.
const std::string& fixed_log_path() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bv_fuzz_tools_XXXXXX";
    BV_CHECK(::mkdtemp(folder.data()) != nullptr, folder);
    const std::string file = folder + "/log.jsonl";
    constexpr std::string_view kLog =
        R"({"bv_log":2,"config":{"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,)"
        R"("max_update":1.0,"roles":[{"actions":["a","b"],"id":"r"}],"seed":7,"temperature":1.0}})" "\n"
        R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a","b"]},"decision":{"action":"a","baseline":false,"id":1,"probabilities":[0.5,0.5]}})" "\n"
        R"({"request":{"op":"feedback","decision_id":1,"reward":0.5,"observed":true},"ok":true})" "\n"
        R"({"request":["choose","r","night",["b"],true],"decision":{"action":"b","baseline":true,"id":2,"probabilities":[1]}})" "\n"
        R"({"request":["feedback",2,-1,true],"ok":true})" "\n"
        R"({"request":{"op":"commit"},"ok":true})" "\n";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    BV_CHECK(out != nullptr && std::fwrite(kLog.data(), 1, kLog.size(), out) == kLog.size() && std::fclose(out) == 0,
             file);
    return file;
  }();
  return path;
}

void fuzz_evaluate(std::string_view request) {
  const std::string text(bv::fuzz::up_to_nul(request));
  bv::evaluate::Outcome<bv::evaluate::CallRequest> read = bv::evaluate::read_call_request(text);
  if (!read.ok()) {
    const std::string& message = read.failure().message;
    BV_CHECK(message.starts_with("invalid evaluate request: "), message);
    const std::string answer = tools_call("evaluate", text);
    BV_CHECK(answer == bv::error_envelope_text(message), answer + " | " + message);
    checked_envelope(answer, text);
    return;
  }
  bv::evaluate::CallRequest& call = read.value();
  BV_CHECK(!call.logs.empty(), text);
  for (const std::string& path : call.logs) BV_CHECK(!path.empty() && path.find('\0') == std::string::npos, text);
  BV_CHECK(call.options.seeds >= 1, text);
  call.logs = {fixed_log_path()};
  call.options.seeds = std::min<std::size_t>(call.options.seeds, 2);
  call.options.jobs = 1;
  checked_envelope(bv::evaluate::answer(call), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view request(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'E') {
    fuzz_evaluate(request);
  } else {
    fuzz_migrate(request);
  }
  return 0;
}
