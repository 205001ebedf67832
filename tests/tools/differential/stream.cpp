/*
 * Generates one stream of calls and steers it by the replies. next hands out calls from the queue
 * planned_ and plans more only when it is empty: first the creations, then one step at a time, at
 * last a release of every slot. observe must be given the outcome of the call just handed out
 * before next is called again. From the main engine's replies it learns decision ids and
 * snapshots, which request_record and plan_restore use in later requests. Random choices come from
 * rng_, so the same seed and replies repeat the stream.
 */
#include "stream.h"

#include <algorithm>

#include "json_tree.h"
#include "snapshot_faults.h"
#include "text_faults.h"
#include "values.h"

namespace bv::differential {

namespace {

constexpr const char* kOps[] = {"choose", "feedback", "commit", "inspect", "snapshot", "restore", "age"};
constexpr std::size_t kKeptSnapshots = 4;
constexpr std::size_t kRequestLimit = 2097152;

}  // namespace

Stream::Stream(std::uint64_t seed, std::size_t most_requests) : rng_(seed) {
  // A limit of 100 gives 50 to 100 requests to plan for; 0 or 1 gives exactly one.
  steps_left_ = rng_.between(std::max<std::size_t>(1, most_requests / 2), std::max<std::size_t>(1, most_requests));
}

std::optional<Call> Stream::next() {
  if (planned_.empty() && !ended_) {
    if (!started_) {
      plan_start();
    } else if (steps_left_ > 0) {
      plan_step();
    } else {
      for (int slot = 0; slot < kSlots; ++slot) planned_.push_back({Call::Kind::release, slot, false, ""});
      ended_ = true;
    }
  }
  if (planned_.empty()) return std::nullopt;
  last_ = std::move(planned_.front());
  planned_.pop_front();
  // Only requests use up the count, not creations. One plan may queue more requests than are left,
  // so the test stops the count at 0 while the queued calls still go out.
  if (last_->kind == Call::Kind::request && steps_left_ > 0) --steps_left_;
  return last_;
}

void Stream::observe(const Outcome& outcome) {
  if (!last_) return;
  if (last_->kind != Call::Kind::request) {
    // A slot is live only after a creation that gave a handle; a failed creation or a release ends
    // that. some_engine relies on it.
    live_[last_->slot] = last_->kind == Call::Kind::create && outcome.handle;
    return;
  }
  if (last_->slot != static_cast<int>(Slot::main)) return;
  const std::optional<std::string_view> data = success_data(outcome.response);
  if (!data) return;
  // The reply is told by its first key and not by the request, whose text may have been damaged.
  if (data->starts_with("{\"action\":")) {
    if (std::optional<std::string_view> id = integer_member(*data, "decision_id")) {
      const std::uint64_t issued = std::strtoull(std::string(*id).c_str(), nullptr, 10);
      recent_.push_back(issued);
      max_issued_ = std::max(max_issued_, issued);
    }
  } else if (data->starts_with("{\"accepted\":")) {
    // The queue is emptied before the next plan, so feedback_id_ has not been drawn anew since
    // this request was planned.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), feedback_id_), recent_.end());
  } else if (data->starts_with("{\"cells\":") && data->find("\"config\":") != std::string_view::npos) {
    // The list runs from oldest to newest and holds at most four, so back() is the latest
    // snapshot.
    if (snapshots_.size() == kKeptSnapshots) snapshots_.erase(snapshots_.begin());
    snapshots_.emplace_back(*data);
  } else if (last_->text.find("commit") != std::string::npos) {
    // After a commit the open encounter's ids are stale.
    stale_.insert(stale_.end(), recent_.begin(), recent_.end());
    // Keeps the newest 32: of 40 ids the first 8 go.
    if (stale_.size() > 32) stale_.erase(stale_.begin(), stale_.end() - 32);
    recent_.clear();
  }
}

void Stream::request(int slot, std::string text) {
  planned_.push_back({Call::Kind::request, slot, false, std::move(text)});
}

void Stream::create(int slot, std::string text) {
  planned_.push_back({Call::Kind::create, slot, false, std::move(text)});
}

int Stream::some_engine() {
  const std::size_t roll = rng_.below(100);
  // Of 100 rolls, 1 gives the null handle, 79 the main engine and 20 another live engine.
  if (roll == 0) return kNullHandle;
  if (roll < 80) return static_cast<int>(Slot::main);
  std::vector<int> others;
  for (int slot = 1; slot < kSlots; ++slot) {
    if (live_[slot]) others.push_back(slot);
  }
  // pick on an empty vector would divide by zero, so main stands in when no other slot is live.
  return others.empty() ? static_cast<int>(Slot::main) : rng_.pick(others);
}

void Stream::plan_start() {
  started_ = true;
  shape_ = valid_shape(rng_);
  for (std::size_t k = rng_.chance(30) ? 1 + rng_.below(2) : 0; k > 0; --k) {
    create(static_cast<int>(Slot::scratch), faulty_config_text(shape_, rng_));
  }
  create(static_cast<int>(Slot::main), config_text(shape_, rng_));
  if (rng_.chance(30)) create(static_cast<int>(Slot::twin), config_text(shape_, rng_));
  if (rng_.chance(10)) create(static_cast<int>(Slot::other), config_variant_text(shape_, rng_));
}

void Stream::plan_step() {
  // The limits are running totals out of 1000: choose gets 220, feedback 380 - 220 = 160, and so
  // on. Changing one share means moving the limits after it.
  const std::size_t roll = rng_.below(1000);
  if (roll < 220) {
    request(rng_.chance(90) ? static_cast<int>(Slot::main) : some_engine(), choose_text());
  } else if (roll < 380) {
    request(rng_.chance(95) ? static_cast<int>(Slot::main) : some_engine(), feedback_text());
  } else if (roll < 460) {
    request(rng_.chance(90) ? static_cast<int>(Slot::main) : some_engine(), render_request(request_record("commit")));
  } else if (roll < 490) {
    request(some_engine(), render_request(request_record("inspect")));
  } else if (roll < 550) {
    if (rng_.chance(50)) request_on_main("{\"op\":\"commit\"}");
    request(rng_.chance(85) ? static_cast<int>(Slot::main) : some_engine(), render_request(request_record("snapshot")));
  } else if (roll < 690) {
    plan_restore();
  } else if (roll < 730) {
    request(rng_.chance(90) ? static_cast<int>(Slot::main) : some_engine(), age_text());
  } else if (roll < 820) {
    request(some_engine(), broken_request_text());
  } else if (roll < 910) {
    // Damage here hits the finished text, while broken_request_text changes the members before
    // they are written.
    std::string text = render_request(request_record(rng_.pick(kOps)));
    damage_text(text, rng_);
    if (rng_.chance(25)) damage_text(text, rng_);
    request(some_engine(), std::move(text));
  } else if (roll < 940) {
    request(some_engine(), odd_op_text());
  } else if (roll < 965) {
    plan_boundary();
  } else if (roll < 999) {
    plan_configuration();
  } else if (rng_.chance(5)) {
    // Needs roll 999 and then a 5% chance, so about one step in 20000 builds such a text of 2 MiB.
    plan_oversized();
  } else {
    request(kNullHandle, rng_.chance(50) ? "{\"op\":\"inspect\"}" : odd_op_text());
  }
}

std::string Stream::render_request(const Record& record) {
  if (rng_.chance(20)) return array_text(record, rng_);
  // The array form has taken 20% already, so this is 12% of all requests. A record is empty when
  // odd_op_text has removed its only member.
  if (rng_.chance(15) && !record.empty()) {
    // "op" (the first member) moved to any place among the others.
    Record moved = record;
    // Moves "op" past the drawn number of members: for op, role, context a draw of 2 gives role,
    // context, op, and 0 leaves it first.
    std::rotate(moved.begin(), moved.begin() + 1,
                moved.begin() + 1 + static_cast<std::ptrdiff_t>(rng_.below(moved.size())));
    // Keeping all members in front turns off the shuffle in object_text, which would undo the
    // chosen place; sorting by key can still happen.
    return object_text(moved, rng_, moved.size());
  }
  return object_text(record, rng_, rng_.chance(70) ? 1 : 0);
}

Record Stream::request_record(const std::string& op) {
  // "op" comes first and the others follow in declaration order, because array_text drops the keys
  // and only the position is left. An op without a branch below has no other members.
  Record record{{"op", quoted(op)}};
  if (op == "choose") {
    const RoleShape& role = rng_.pick(shape_.roles);
    const std::string role_id = rng_.chance(92) ? role.id : stranger_identifier(rng_);
    const std::string context = rng_.chance(92) ? rng_.pick(shape_.contexts) : stranger_identifier(rng_);
    std::vector<std::string> allowed;
    for (const std::string& action : role.actions) {
      if (rng_.chance(60)) allowed.push_back(action);
    }
    // When no action was drawn, one is added in 90% of cases, so an empty list seldom stays.
    if (allowed.empty() && rng_.chance(90)) allowed.push_back(rng_.pick(role.actions));
    rng_.shuffle(allowed);
    // In 12% of cases the list is disturbed: emptied, given an extra or repeated name, or its
    // first action replaced by one of a role drawn anew, which may be the same role.
    if (rng_.chance(12)) {
      switch (rng_.below(5)) {
        case 0: allowed.clear(); break;
        case 1:
          allowed = role.actions;
          allowed.push_back("extra");
          break;
        case 2:
          if (!allowed.empty()) allowed.push_back(allowed.front());
          break;
        case 3: allowed.push_back(stranger_identifier(rng_)); break;
        default:
          if (!allowed.empty()) allowed[0] = rng_.pick(rng_.pick(shape_.roles).actions);
      }
    }
    std::string mask = "[";
    for (std::size_t k = 0; k < allowed.size(); ++k) mask += (k ? "," : "") + blank(rng_) + quoted(allowed[k]);
    mask += "]";
    record.push_back({"role", quoted(role_id)});
    record.push_back({"context", quoted(context)});
    record.push_back({"allowed", mask});
    // Absent in 45% of requests, true in 22% and false in 33%.
    if (rng_.chance(55)) record.push_back({"baseline", rng_.chance(40) ? "true" : "false"});
  } else if (op == "feedback") {
    // Starts as an id beyond the highest one seen: after 7 it is 8, 9 or 10.
    std::uint64_t id = max_issued_ + 1 + rng_.below(3);
    const std::size_t roll = rng_.below(100);
    // With ids in both lists the shares are 75 recent, 13 stale, 4 zero and 8 beyond the highest.
    // An empty list passes its rolls on: with both empty, 92 of 100 give 0.
    if (roll < 75 && !recent_.empty()) {
      // Picks one of the last four: with 6 ids the index runs from 5 down to 2.
      id = recent_[recent_.size() - 1 - rng_.below(std::min<std::size_t>(recent_.size(), 4))];
    } else if (roll < 88 && !stale_.empty()) {
      id = rng_.pick(stale_);
    } else if (roll < 92) {
      id = 0;
    }
    std::string reward;
    const std::size_t kind = rng_.below(100);
    if (kind < 55) {
      reward = double_text(rng_, -1.0, 1.0);
    } else if (kind < 80) {
      const char* exact[] = {"1", "-1", "0", "-0", "1.0", "0.5", "-1.0", "-0.5", "1e0", "0.25"};
      reward = rng_.pick(exact);
    } else if (kind < 95) {
      // Values at the ends of [-1, 1] and of the double range: 1.0000000000000002 is the first
      // double above 1, 1e309 is too large for a double and 1e-400 too small.
      const char* edges[] = {"1.0000000000000002",
                             "-1.0000000000000002",
                             "1e309",
                             "2",
                             "-1.5",
                             "1e-320",
                             "0.9999999999999999",
                             "-0.0",
                             "5e-324",
                             "-1e309",
                             "1e-400"};
      reward = rng_.pick(edges);
    } else {
      reward = edge_number(rng_);
    }
    // Kept for observe, which takes the id out of recent_ once the feedback is accepted.
    feedback_id_ = id;
    record.push_back({"decision_id", std::to_string(id)});
    record.push_back({"reward", reward});
    record.push_back({"observed", rng_.chance(80) ? "true" : "false"});
  } else if (op == "age") {
    const char* edges[] = {"0", "1", "100", "101", "4294967295", "4294967296", "-1", "2.0", "1e2", "-0"};
    record.push_back({"steps", rng_.chance(80) ? std::to_string(1 + rng_.below(5)) : rng_.pick(edges)});
  } else if (op == "restore") {
    record.push_back({"snapshot", snapshots_.empty() ? "{}" : rng_.pick(snapshots_)});
  }
  return record;
}

std::string Stream::choose_text() { return render_request(request_record("choose")); }
std::string Stream::feedback_text() { return render_request(request_record("feedback")); }
std::string Stream::age_text() { return render_request(request_record("age")); }

std::string Stream::restore_text(const std::string& snapshot) {
  Record record{{"op", "\"restore\""}, {"snapshot", snapshot}};
  return render_request(record);
}

void Stream::plan_restore() {
  if (snapshots_.empty()) {
    // With nothing to restore yet, these calls ask for a first snapshot, which observe keeps for a
    // later step.
    request_on_main("{\"op\":\"commit\"}");
    request_on_main("{\"op\":\"snapshot\"}");
    return;
  }
  if (rng_.chance(60)) request_on_main("[\"commit\"]");
  // The reference stays valid while the step is planned, since snapshots_ changes only in observe.
  const std::string& snapshot = rng_.chance(70) ? snapshots_.back() : rng_.pick(snapshots_);
  const std::size_t roll = rng_.below(100);
  if (roll < 35) {
    // A real snapshot, into the engine that made it or into another one.
    const int target = rng_.chance(60) ? static_cast<int>(Slot::main) : some_engine();
    request(target, restore_text(snapshot));
  } else {
    request(rng_.chance(85) ? static_cast<int>(Slot::main) : some_engine(),
            restore_text(altered_snapshot(snapshot, shape_, rng_)));
  }
}

std::string Stream::broken_request_text() {
  Record record = request_record(rng_.pick(kOps));
  // Starting at 1 keeps "op" whole, and depth 1 counts the request around the values. A record of
  // "op" alone gains an unknown or a deeply nested member instead.
  break_record(record, rng_, 1, 1);
  if (rng_.chance(20)) break_record(record, rng_, 1, 1);
  return render_request(record);
}

std::string Stream::odd_op_text() {
  Record record = request_record(rng_.pick(kOps));
  switch (rng_.below(6)) {
    // substr takes the quotes off: "age" has size 5, so the 3 characters from place 1 go to
    // odd_key.
    case 0: record[0].value = quoted(odd_key(rng_, record[0].value.substr(1, record[0].value.size() - 2))); break;
    case 1: record[0].value = odd_value(rng_); break;
    case 2: record.erase(record.begin()); break;
    case 3: record.push_back(record[0]); break;
    case 4: record[0].key = odd_key(rng_, "op"); break;
    default: {
      const char* whole[] = {"",
                             " ",
                             "\n",
                             "null",
                             "true",
                             "0",
                             "-0",
                             "1e309",
                             "\"inspect\"",
                             "[]",
                             "{}",
                             "[[\"inspect\"]]",
                             "[\"inspect\",]",
                             "{\"op\":\"inspect\",}",
                             "{\"op\" 1}",
                             "{\"steps\":5}",
                             "[\"age\",1,2]",
                             "[\"commit\",1]",
                             "[\"choose\",\"r\",\"c\"]",
                             "{\"op\":\"age\",\"op\":\"age\",\"steps\":5}",
                             "18446744073709551615",
                             "-9223372036854775808",
                             "\"\\ud800\"",
                             "{\"op\":\"\\u0069nspect\"}"};
      return rng_.pick(whole);
    }
  }
  return render_request(record);
}

void Stream::plan_boundary() {
  switch (rng_.below(5)) {
    case 0: planned_.push_back({Call::Kind::request, kNullHandle, rng_.chance(50), "{\"op\":\"inspect\"}"}); break;
    case 1: planned_.push_back({Call::Kind::request, some_engine(), true, ""}); break;
    case 2: {
      std::string text = "{\"op\":\"inspect\"}";
      // None of these is valid UTF-8: a lone continuation byte, an overlong form, a surrogate, a
      // code point above U+10FFFF, a byte UTF-8 does not use and a sequence cut short.
      const char* bad[] = {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xe2\x82"};
      text.insert(rng_.below(text.size() + 1), rng_.pick(bad));
      request(some_engine(), std::move(text));
      break;
    }
    case 3: {
      // Everything after the first NUL is out of sight.
      std::string text = render_request(request_record(rng_.pick(kOps)));
      // The NUL is built as a string of one character, because the literal "\0" would count as
      // empty. Library::run passes c_str(), so the callee sees the text only up to this point.
      text.insert(rng_.below(text.size() + 1), std::string(1, '\0') + (rng_.chance(50) ? "\xff" : "}"));
      request(some_engine(), std::move(text));
      break;
    }
    default:
      // A failed creation in between: the last error is the creation's.
      planned_.push_back({Call::Kind::create, static_cast<int>(Slot::scratch), true, ""});
      request(kNullHandle, "{\"op\":\"inspect\"}");
  }
}

void Stream::plan_configuration() {
  // One roll picks both the slot and the text, so the limits 50 and 80 must agree in the two
  // places. The main engine is not replaced, as the collected ids and snapshots come from it.
  const std::size_t roll = rng_.below(100);
  const int slot = roll < 50 ? static_cast<int>(Slot::scratch)
                             : (roll < 80 ? static_cast<int>(Slot::twin) : static_cast<int>(Slot::other));
  if (roll < 50) {
    create(slot, faulty_config_text(shape_, rng_));
  } else if (roll < 80) {
    create(slot, config_text(shape_, rng_));
  } else {
    create(slot, config_variant_text(shape_, rng_));
  }
  // If the creation failed, the slot is empty and this request reaches the library with a null
  // handle.
  if (rng_.chance(50)) request(slot, "{\"op\":\"snapshot\"}");
}

void Stream::plan_oversized() {
  // At the size limit: exactly 2097152 bytes pass, one more does not.
  const std::size_t size = kRequestLimit + (rng_.chance(50) ? 0 : 1);
  std::string text;
  if (rng_.chance(50)) {
    text = "{\"op\":\"inspect\"}";
    text.resize(size, ' ');
  } else {
    const std::string head = "[\"age\",";
    const std::string tail = "1]";
    // head has 7 bytes and tail 2, so 2097143 blanks make 2097152 bytes. The value stands after
    // the blanks, so a reader must get through them all to find it.
    text = head + std::string(size - head.size() - tail.size(), ' ') + tail;
  }
  request(static_cast<int>(Slot::main), std::move(text));
}

}  // namespace bv::differential
