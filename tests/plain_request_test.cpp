// The plain reader of choose and feedback requests: what it takes, in any
// of the shapes hosts write, the full reader takes with the same values;
// everything else it declines, and the full reader's answer stands.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "bv/protocol/documents_writer.h"
#include "bv/engine/documents.h"
#include "bv/engine/rng.h"
#include "engine_fixtures.h"
#include "bv/json/writer.h"
#include "bv/protocol/request.h"

namespace bv {
namespace {

// Runs request texts through three readers, read_plain_request, read_full_request and
// read_request, and compares what they give as strings. values_of flattens a parsed Request into
// one line, answer turns a reader's success or failure into such a line, and plain_takes tells
// taking from declining. The tests start with fixed lists, cut texts and views inside longer
// buffers, go on to a snapshot written by a trained engine, and end with systematic and random
// edits of good requests. Each read gets its own scratch and request, so no result depends on the
// order of the calls.
std::string values_of(const Request& request) {
  std::string out;
  if (const auto* choose = std::get_if<ChooseRequest>(&request)) {
    out = "choose role=" + std::string(choose->role) + " context=" + std::string(choose->context) + " allowed=";
    // The brackets keep the names apart: an empty list prints nothing after the equals sign, a
    // list holding one empty name prints [], and a, b prints [a][b].
    for (std::string_view name : choose->allowed) out += "[" + std::string(name) + "]";
    out += choose->baseline ? " baseline" : "";
  } else if (const auto* feedback = std::get_if<FeedbackRequest>(&request)) {
    // The reward is compared by its bits, not as a rounded decimal, so a difference in the last
    // place shows, and so does zero against negative zero, which compare equal as doubles.
    out = "feedback id=" + std::to_string(feedback->decision_id) +
          " reward bits=" + std::to_string(std::bit_cast<std::uint64_t>(feedback->reward)) +
          (feedback->observed ? " observed" : "");
  } else if (const auto* restore = std::get_if<RestoreRequest>(&request)) {
    // The snapshot is written back to JSON, so two restores compare equal when write_snapshot
    // gives the same text for both.
    JsonWriter writer;
    write_snapshot(writer, restore->snapshot);
    out = "restore " + writer.take().str();
  } else {
    // The number is the position of the alternative in the Request variant and says nothing of its
    // fields. The shape cases expect 6 for age, so reordering the alternatives changes that
    // answer.
    out = "other operation " + std::to_string(request.index());
  }
  return out;
}

// A reader's answer: the values read, or the fault's message.
std::string answer(Status (*read)(std::string_view, RequestScratch&, Request&), std::string_view text) {
  // The scratch has to outlive the use of the request, whose names are read as views in values_of.
  // The string handed back owns its bytes, so nothing refers to either local after the return.
  RequestScratch scratch;
  Request request;
  const Status read_status = read(text, scratch, request);
  // The prefix keeps a failure from being mistaken for values. The result is never empty, which
  // lets a test tell it from a string that was not filled in.
  return read_status.ok() ? values_of(request) : "fault: " + read_status.error().message;
}

// The full reader's answer.
std::string full_answer(std::string_view text) { return answer(read_full_request, text); }

// The answer of the reader the engine uses, the plain one first.
std::string engine_answer(std::string_view text) { return answer(read_request, text); }

// True when the plain reader takes the text. The values are written on success alone; after a
// decline the caller's string stays as it was, and the request is not looked at.
bool plain_takes(std::string_view text, std::string* values = nullptr) {
  RequestScratch scratch;
  Request request;
  if (!read_plain_request(text, scratch, request)) return false;
  if (values != nullptr) *values = values_of(request);
  return true;
}

TEST(PlainRequests, TakenWithTheValuesTheFullReaderGives) {
  // Several entries sit on a rounding edge. 9007199254740993 is 2^53 + 1, which no double holds,
  // so both readers must round it to the same neighbour; 5e-324 rounds to the smallest positive
  // double, and 1e-999 lies far below it yet is still taken.
  const char* const texts[] = {
      R"({"op":"choose","role":"keeper","context":"calm","allowed":["left","right"]})",
      R"({"op":"choose","role":"r","context":"c","allowed":[],"baseline":true})",
      R"({"op":"choose","baseline":false,"allowed":["b","a","b"],"context":"c","role":"r"})",
      R"({"op": "choose", "role": "r", "context": "c", "allowed": ["a", "b"], "baseline": true})",
      " \t{\n\"op\" :\r\"choose\" , \"role\" : \"r\" ,\"context\":\"c\",\"allowed\" : [ \"a\" , \"b\" ] } \n",
      R"({"op":"choose","role":"","context":"ü","allowed":[""]})",
      R"({"op":"choose","role":"r","context":"c","allowed":[ ]})",
      R"({"op":"feedback","decision_id":7,"reward":0.5,"observed":true})",
      R"({"op":"feedback","observed":false,"reward":-1,"decision_id":0})",
      R"({"op":"feedback","decision_id":999999999999999999,"reward":-0,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-0.0,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.30000000000000004,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.123456789012345678,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-123456789012345678,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":9007199254740993,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.1,"observed":true})",
      R"({ "op" : "feedback" , "decision_id" : 12 , "reward" : 1.0 , "observed" : false })",
      R"({"op":"feedback","decision_id":1,"reward":1e0,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-2.5E-3,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1.2345678901234567e-300,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.0012345678901234567,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.000000000000000000001,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":5e-324,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-36893488147419103232.0,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.18446744073709551616,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1e-999,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-1e-400,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1.7976931348623157e+306,"observed":true})",
      // keys in byte order, blanks after the separators, "op" anywhere, the array form
      R"({"allowed":["a","b"],"baseline":true,"context":"c","op":"choose","role":"r"})",
      R"({"decision_id":7,"observed":true,"op":"feedback","reward":0.75})",
      R"({"op": "choose", "role": "r", "context": "c", "allowed": ["a", "b"], "baseline": false})",
      R"({"decision_id": 7, "reward": -0.5, "observed": false, "op": "feedback"})",
      R"({"role":"r","op":"choose","context":"c","allowed":[]})",
      R"({"role":"r","context":"c","allowed":["a"],"op":"choose"})",
      R"(["choose","r","c",["a"]])", R"(["choose","r","c",["a","b"],true])", R"([ "choose" , "r" , "c" , [ ] , false ])",
      R"(["feedback",7,0.75,true])", "[\n\"feedback\",\t999999999999999999 ,-1e-3, false]\n",
  };
  for (const char* text : texts) {
    std::string values;
    // If the text is declined, values stays empty and the next comparison fails too, since a full
    // answer always holds some text.
    EXPECT_TRUE(plain_takes(text, &values)) << text;
    EXPECT_EQ(values, full_answer(text)) << text;
  }
}

TEST(PlainRequests, LeavesEveryOtherTextToTheFullReader) {
  // Declining is no verdict on the text: the commit request and the escaped names are good JSON
  // that is left to the other reader. Some entries are near neighbours of taken ones: a
  // whole-number reward of 18 digits is taken above but one of 19 is declined here, and 1e-999 is
  // taken while 1e-1000 is not.
  const char* const texts[] = {
      // other operations and forms
      R"({"op":"commit"})", R"(["choose","r","c",["a"],true,1])", R"({"role":"r","op":"feedback","context":"c","allowed":[]})",
      R"(["choose","r","c"])", R"(["feedback",1,0.5])", R"({"op":"choose","role":"r","context":"c","allowed":[],"decision_id":1})",
      R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":true,"op":"feedback"})", R"(["choose","r","c",[],null])",
      R"({"op":"choos","role":"r","context":"c","allowed":[]})", R"({"op":"choose\u0000"})",
      // faults of the record
      R"({"op":"choose","role":"r","context":"c"})", R"({"op":"choose","role":"r","role":"r","context":"c","allowed":[]})",
      R"({"op":"choose","role":"r","context":"c","allowed":[],"extra":1})",
      R"({"op":"choose","role":"r","context":"c","allowed":[],"op":"choose"})",
      R"({"op":"choose","role":"r","context":"c","allowed":[],"baseline":null})",
      R"({"op":"choose","role":"r","context":"c","allowed":[1]})", R"({"op":"choose","role":1,"context":"c","allowed":[]})",
      R"({"op":"choose","role":"r","context":"c","allowed":"a"})",
      R"({"op":"feedback","decision_id":1,"reward":0.5})",
      R"({"op":"feedback","decision_id":-1,"reward":0.5,"observed":true})",
      R"({"op":"feedback","decision_id":1.0,"reward":0.5,"observed":true})",
      R"({"op":"feedback","decision_id":10000000000000000000,"reward":0.5,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":"0.5","observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":1})",
      // escapes, exponents and long numbers, which only the full reader converts
      R"({"op":"feedback","decision_id":9999999999999999999,"reward":-0,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1234567890123456789,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":123456789012345678901234567890,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":18446744073709551616,"observed":true})",
      R"({"op":"choose","role":"r\u0031","context":"c","allowed":[]})", R"({"op":"choose","r\u006fle":"r","context":"c","allowed":[]})",
      R"({"op":"ch\u006fose","role":"r","context":"c","allowed":[]})", R"({"\u006fp":"choose","role":"r","context":"c","allowed":[]})",
      R"({"op":"feedback","decision_id":1,"reward":1e309,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1.7976931348623157e308,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1e1000,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1e-1000,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1e+,"observed":true})",
      // declined after a good start: a field fault losing to a later fault
      // of the text
      R"({"op":"choose","role":"r","context":"c","allowed":["a\u0041"],"baseline":true})",
      R"({"role":"r","op":"choose","context":"c\u0041","allowed":["a"]})", R"(["choose","r","c\u0041",["a"]])",
      R"(["feedback",1,1e400,true])", R"(["feedback",1,"0.5",true])", R"(["feedback",1,0.5,true)",
      R"(["feedback",1,0.5,true,[1,{"x":nul}]])", R"(["choose","r","c",["a"],true,[1],2])",
      R"({"decision_id":1,"op":"choose","role":"r","context":"c","allowed":[]})",
      R"({"role":"r","op":"choose","context":"c","allowed":[],"role":"x"})", R"({"role":"r","op":"choose","op":"feedback"})",
      R"({"op":"choose","role":"r","context":"c","allowed":["a"],"basline":1} x)",
      R"({"op":"feedback","decision_id":1,"reward":"0.5","observed":true,"extra":[1,{"x":nul}]})",
      R"({"baseline":true,"op":"choose","role":"r","context":"c","allowed":["a"],"extra":[1,{"x":nul}]})",
      R"({"role":"r","op":"choose","context":7,"allowed":["a"]})",
      R"({"op":"feedback" , "decision_id":-1 , "reward":0.5 , "observed":true })",
      // faults of the text
      R"({"op":"choose","role":"r","context":"c","allowed":[]}x)", R"({"op":"choose","role":"r","context":"c","allowed":[],})",
      R"({"op":"choose","role":"r","context":"c","allowed":["a",]})", R"({"op":"choose","role":"r","context":"c","allowed":[,"a"]})",
      R"({"op":"choose","role":"r","context":"c","allowed":["a""b"]})", R"({"op":"choose","role":"r" "context":"c","allowed":[]})",
      R"({"op":"choose","role":"r","context":"c","allowed":[]}})", "{\"op\":\"choose\",\"role\":\"a\tb\",\"context\":\"c\",\"allowed\":[]}",
      R"({"op":"feedback","decision_id":01,"reward":0.5,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-01,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1.,"observed":true})", R"({"op":"feedback","decision_id":1,"reward":.5,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":-,"observed":true})", R"({"op":"feedback","decision_id":1,"reward":+1,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":truth})", R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":tru})",
      // faults of a value after a good start, placed by line and column
      R"({"op":"choose","role":"r","context":"c","allowed":["a"],"baseline":nul})",
      R"({"op":"choose","role":"r","context":"c","allowed":["a"],"baseline":)",
      "{\n\"op\":\"feedback\",\n\"decision_id\":1,\n\"reward\":\n  nul\n}",
      "{\"op\":\"feedback\",\"decision_id\":1,\"reward\":\r\n\t-x,\"observed\":true}",
      R"({"op":"feedback","decision_id":x,"reward":0.5,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":1e,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":fals)",
      R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":]})",
      R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":nulx})",
      "\xEF\xBB\xBF{\"op\":\"feedback\",\"decision_id\":1,\"reward\":0.5,\"observed\":true}",
      "{\"op\":\"feedback\",\"decision_id\":1,\"reward\":0.5,\"observed\":true}\v",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(plain_takes(text)) << text;
    // The second check covers the handover: after the plain reader gives up part of the way
    // through, read_request must still give the values or message of a full read from the start,
    // with nothing left over from the first attempt.
    EXPECT_EQ(engine_answer(text), full_answer(text)) << text;
  }
}

TEST(PlainRequests, NoCutShortTextIsTaken) {
  for (std::string text : {std::string(R"({"op":"choose","role":"r","context":"c","allowed":["a","b"],"baseline":true})"),
                           std::string(R"({"op": "feedback", "decision_id": 12, "reward": -0.25, "observed": false} )")}) {
    // The lengths run from 0 to two bytes short of the whole. The second text ends in a blank, and
    // losing just that blank would leave a complete request, which is no cut at all.
    for (std::size_t size = 0; size + 1 < text.size(); ++size) {
      const std::string cut = text.substr(0, size);
      EXPECT_FALSE(plain_takes(cut)) << cut;
      EXPECT_EQ(engine_answer(cut), full_answer(cut)) << cut;
    }
  }
}

// A text lent as a view is read only within its bounds.
TEST(PlainRequests, ReadsNoByteBeyondTheView) {
  // The bytes after each view are real JSON here, not the terminator that follows a std::string,
  // so a reader that runs past the end sees something that can change its answer.
  const std::string whole = R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":true}{"op":"x"})";
  // The view ends with the first closing brace. Reading on would meet the second object and turn a
  // good request into one with trailing characters.
  const std::string_view first(whole.data(), whole.find("}{") + 1);
  EXPECT_TRUE(plain_takes(first));
  // This view stops right after 0.5, while the buffer goes on with the missing field and the
  // brace. Taking it would mean the reader had used bytes outside the view.
  const std::string_view cut(whole.data(), whole.find(",\"observed\""));
  EXPECT_FALSE(plain_takes(cut));
  const std::string names = R"({"op":"choose","role":"r","context":"c","allowed":["a"]})";
  // The view ends inside the last name, with its closing quote as the very next byte in the
  // buffer, so the search for the end of a string must be bounded as well.
  EXPECT_FALSE(plain_takes(std::string_view(names.data(), names.find("\"]"))));
}

// A restore of what the engine wrote: a trained wide engine's snapshot, with
// scores of every size, in the request as hosts send it back.
std::string restore_of_written_snapshot() {
  Engine engine = testing::make_engine(testing::wide_config(2));
  // The config needs at least 4 roles and 5 contexts for the indexes below. As 4 and 5 share no
  // factor, 20 rounds in a row meet all 20 pairs, and 300 rounds meet each pair 15 times.
  for (int round = 0; round < 300; ++round) {
    const std::string choose = R"({"op":"choose","role":")" + engine.config.roles[round % 4].id +
                               R"(","context":")" + engine.config.contexts[round % 5] + R"(","allowed":[")" +
                               engine.config.roles[round % 4].actions[0] + "\"]}";
    const std::string decision = testing::respond(engine, choose);
    const std::size_t id = decision.find("\"decision_id\":");
    // An answer without a decision id has nothing to give feedback on, so the round ends here, and
    // its commit is skipped too when it was due.
    if (id == std::string::npos) continue;
    // The rewards take turns by round. Since 3 shares no factor with the cycle of 20 pairs, each
    // pair meets all three rewards over 60 rounds, unless some rounds are skipped.
    const std::string reward = round % 3 == 0 ? "1e-7" : round % 3 == 1 ? "-0.3333333333333333" : "0.0001234";
    // The offset 14 is the length of the quoted key with its colon, and the digits run up to the
    // next comma. The id is passed on as text, so it is never converted on the way.
    testing::respond(engine, R"({"op":"feedback","decision_id":)" +
                                 decision.substr(id + 14, decision.find(',', id) - id - 14) +
                                 R"(,"reward":)" + reward + R"(,"observed":true})");
    // Commits fall on rounds 49, 99 and so on up to 299, so the last one comes after the last
    // feedback and just before the snapshot is asked for.
    if (round % 50 == 49) testing::respond(engine, R"({"op":"commit"})");
  }
  const std::string snapshot = testing::respond(engine, R"({"op":"snapshot"})");
  // The opening wrapper is 8 bytes and the closing one 11, so this slice leaves the bare snapshot
  // object. It relies on the answer having exactly that frame, with no blank or newline around it.
  std::string body = snapshot.substr(8, snapshot.size() - 8 - 11);  // inside {"data":...,"ok":true}
  // A score too small for the positional form, as it is written, in place of
  // the first observed cell's.
  std::size_t at = body.find(R"("samples":)");
  while (at != std::string::npos && body[at + 10] == '0') at = body.find(R"("samples":)", at + 10);
  // The search above skips cells whose count starts with 0, which in JSON means a count of zero;
  // 10 is the length of the quoted key and its colon. If no cell has samples, the body stays as
  // written.
  if (at != std::string::npos) {
    // The 8 is the length of the quoted key and its colon, so this is the first byte of the
    // number. The replacement runs to the closing brace and therefore needs score to be the last
    // key of its cell.
    const std::size_t score = body.find(R"("score":)", at) + 8;
    body.replace(score, body.find('}', score) - score, "1.5e-7");
  }
  return R"({"op":"restore","snapshot":)" + body + "}";
}

TEST(PlainRequests, RestoreOfAWrittenSnapshotIsTaken) {
  const std::string text = restore_of_written_snapshot();
  // Without an exponent in the text, the rest would pass and say nothing about that number form,
  // so the test stops here if the helper did not produce one.
  ASSERT_NE(text.find("e-"), std::string::npos) << "some score in exponent form";
  std::string values;
  EXPECT_TRUE(plain_takes(text, &values));
  EXPECT_EQ(values, full_answer(text));
  // A new engine of the same config takes the restore, so the answer comes from the text alone and
  // not from the state of the engine that wrote it.
  Engine fresh = testing::make_engine(testing::wide_config(2));
  // The 19 bytes compared are the start of a data answer whose cell list has at least one entry; a
  // fault would begin differently. The longer excerpt is there for the failure message.
  EXPECT_EQ(testing::respond(fresh, text).substr(0, 19), R"({"data":{"cells":[{)") << testing::respond(fresh, text).substr(0, 150);
}

TEST(PlainRequests, RestoreInAnyOtherFormGoesToTheFullReader) {
  const std::string written = restore_of_written_snapshot();
  // Changes the first match alone and leaves the rest as written. A pattern that is not found
  // fails at once, because the unchanged text would be the plain form itself and would test
  // nothing.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = written;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // Some variants keep the meaning and change just the form, such as a blank, swapped keys or an
  // escape; others break a value or the JSON. 4294967296 is 2^32, one more than 32 unsigned bits
  // can hold. The patterns with samples 0 and score 0.0 need a cell with those values in the
  // written snapshot.
  const std::string texts[] = {
      with(R"({"action":)", R"({ "action":)"),
      with(R"("samples":)", R"("samples" :)"),
      with(R"({"action":"act0","context":"ctx0",)", R"({"context":"ctx0","action":"act0",)"),
      with(R"("role":"role0")", R"("role":"role\u0030")"),
      with(R"("samples":0)", R"("samples":-0)"),
      with(R"("samples":0)", R"("samples":0.0)"),
      with(R"("score":0.0})", R"("score":0.0,"x":1})"),
      with(R"("score":0.0})", R"("score":"0.0"})"),
      with(R"("score":0.0})", R"("score":1e999})"),
      with(R"("score":0.0})", R"("score":nul})"),
      with(R"("version":1)", R"("version":4294967296)"),
      with(R"("version":1)", R"("version":1,"version":1)"),
      with(R"(,"version":1)", ""),
      with(R"(,"config":)", R"(,"cells""config":)"),
      with(R"(,"config":)", R"(,"cells" ,"config":)"),
      with(R"("rng_state":")", R"("rng_state":"\u0030)"),
      with(R"("cells":[)", R"("cells":[1,)"),
      with(R"("seed":)", R"("seed": -)"),
      with(R"({"op":"restore",)", R"({"op":"restore","op":"restore",)"),
      written.substr(0, written.size() - 1),
      written + "]",
  };
  for (const std::string& text : texts) {
    // text refers to an element of the array, so the difference of the addresses is its index, a
    // shorter label than a whole snapshot.
    EXPECT_FALSE(plain_takes(text)) << &text - texts;
    EXPECT_EQ(engine_answer(text), full_answer(text)) << text.substr(0, 200);
  }
}

// Requests in the shapes other hosts write, and the faults a host makes while
// it is being written: each text and the answer it gets, from whichever
// reader takes it.
TEST(RequestShapes, EveryShapeGetsItsAnswer) {
  struct Case {
    std::string text;
    std::string answer;
  };
  // A fault of the text wins over an earlier fault of a field: with role 1 and a stray x after the
  // object, the answer is the trailing x at column 56, counted from 1. Between two field faults
  // the earlier one stands, as with decision_id -1 followed by a second decision_id. Lengths of
  // the array form leave out the operation name, so feedback with two values reports length 2.
  const Case cases[] = {
      {R"({"allowed":["a"],"baseline":true,"context":"c","op":"choose","role":"r"})",
       "choose role=r context=c allowed=[a] baseline"},
      {R"({"op": "choose", "role": "r", "context": "c", "allowed": ["a", "b"]})", "choose role=r context=c allowed=[a][b]"},
      {R"([ "choose" , "r" , "c" , [ "b" ] ])", "choose role=r context=c allowed=[b]"},
      {R"({"r\u006fle":"r","op":"choose","context":"c","allowed":[]})", "choose role=r context=c allowed="},
      {R"({"role":"r\u0020","op":"choose","context":"c","allowed":["\u0061"]})", "choose role=r  context=c allowed=[a]"},
      {R"([ "age" , 3 ])", "other operation 6"},
      {R"({"role":1,"op":"choose","context":"c","allowed":["a"]})",
       "fault: invalid type: integer `1`, expected a string"},
      {R"({"role":1,"op":"choose","context":"c","allowed":["a"]} x)",
       "fault: trailing characters at line 1 column 56"},
      {R"({"role":1,"op":"choose","op":"age"})",
       "fault: duplicate field `op` at line 1 column 28"},
      {R"({"zzz":1,"op":"choose","role":"r"})",
       "fault: unknown field `zzz`, expected one of `role`, `context`, `allowed`, `baseline`"},
      {R"({"role":"r","zzz":[1,{"a":[tru]}],"op":"choose"})",
       "fault: expected ident at line 1 column 31"},
      {R"({"op":"choose","role":1,"context":[1,2,})",
       "fault: expected value at line 1 column 40"},
      {R"({"op":"feedback","decision_id":-1,"reward":0.5,"observed":true})",
       "fault: invalid value: integer `-1`, expected u64"},
      {R"({"op":"feedback","decision_id":-1,"reward":1e400,"observed":true})",
       "fault: number out of range at line 1 column 48"},
      {R"({"op":"feedback","decision_id":-1,"reward":0.5,"observed":true,"decision_id":2})",
       "fault: invalid value: integer `-1`, expected u64"},
      {R"({"decision_id":1,"reward":0.5,"op":"feedback"})",
       "fault: missing field `observed`"},
      {R"({"observed":true,"reward":0.5,"op":"feedback","decision_id":1.5})",
       "fault: invalid type: floating point `1.5`, expected u64"},
      {R"(["feedback",1,0.5])",
       "fault: invalid length 2, expected struct variant Request::Feedback with 3 elements"},
      {R"(["feedback","1",0.5,true,[[[)",
       "fault: EOF while parsing a list at line 1 column 28"},
      {R"(["choose","r","c",["a"],true,{"x":[1,2]},3])",
       "fault: invalid length 6, expected 4 elements in sequence"},
      {R"(["choose","r","c",["a",1],true,1])",
       "fault: invalid type: integer `1`, expected a string"},
      {R"(["choose","r","c",["a"],null])",
       "fault: invalid type: null, expected a boolean"},
      {R"(["inspect",])",
       "fault: trailing comma at line 1 column 12"},
      {R"({"steps":"x","op":"age"})",
       "fault: invalid type: string \"x\", expected u32"},
      {R"({"steps":5,"op":"age","steps":6})",
       "fault: duplicate field `steps`"},
      {R"({"snapshot":{"version":1},"op":"restore"})",
       "fault: missing field `config`"},
      {R"({"snapshot":[1],"op":"restore"})",
       "fault: invalid length 1, expected struct Snapshot with 6 elements"},
      {R"({"x":1,"op":"inspect"})",
       "fault: unknown field `x`, there are no fields"},
      {R"({"x":1,"op":"inspect","op":"inspect"})",
       "fault: duplicate field `op` at line 1 column 26"},
      {R"({"op":"choose","role":"r","context":"c","allowed":["a"],"baseline":null,"x":[)",
       "fault: EOF while parsing a list at line 1 column 77"},
      {R"({"op":"choose","role":"r","context":"c","allowed":["a"],"baseline":null})",
       "fault: invalid type: null, expected a boolean"},
      {R"({"reward":1,"op":"choose"})",
       "fault: unknown field `reward`, expected one of `role`, `context`, `allowed`, `baseline`"},
      {R"({"role":"r","op":"feedback"})",
       "fault: unknown field `role`, expected one of `decision_id`, `reward`, `observed`"},
      {R"({"cells":[],"op":"restore"})",
       "fault: unknown field `cells`, expected `snapshot`"},
      {R"({"op":"restore","snapshot":{"version":"1","cells":[{"role":1}],"config":[)",
       "fault: EOF while parsing a list at line 1 column 73"},
      {R"({"op":"restore","snapshot":{"cells":[{"role":1}],"version":"1"}})",
       "fault: invalid type: integer `1`, expected a string"},
      {R"({"snapshot":{"cells":[["r","c","a",0.5,1,2]]},"op":"restore"})",
       "fault: invalid length 6, expected 5 elements in sequence"},
      {R"({"op":"age","steps":1,"x":{"y":[1,2,{"z":null}]}})",
       "fault: unknown field `x`, expected `steps`"},
      {R"({"op":"age","x":{"y":[1,2,{"z":nul}]}})",
       "fault: expected ident at line 1 column 35"},
      {R"({"a":{"b":"\ud800"},"op":"age"})",
       "fault: unexpected end of hex escape at line 1 column 18"},
      {R"({"op":"commit","op":"commit"})",
       "fault: duplicate field `op` at line 1 column 19"},
      {R"({"op":"commit" , "op":"commit"})",
       "fault: duplicate field `op` at line 1 column 21"},
      {R"({"op":"age","steps":4294967296,"op"})",
       "fault: duplicate field `op` at line 1 column 36"},
      {R"(["age",-1])",
       "fault: invalid value: integer `-1`, expected u32"},
      {R"(["age",1.0,2])",
       "fault: invalid type: floating point `1.0`, expected u32"},
      {R"({"op":"feedback","decision_id":1,"reward":"0.5","observed":true})",
       "fault: invalid type: string \"0.5\", expected f64"},
      {R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":1})",
       "fault: invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    // Both readers are held to the written answer. Comparing them with each other would not notice
    // a change that alters both in the same way.
    EXPECT_EQ(engine_answer(c.text), c.answer) << c.text;
    EXPECT_EQ(full_answer(c.text), c.answer) << c.text;
  }
  // Nesting beside a field fault: 127 levels are read, 128 are a fault of
  // the text, which wins.
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The outer object counts as a level, so 126 brackets inside it make 127. The whole text can
  // then be read, and the fault of steps is what remains to report.
  EXPECT_EQ(full_answer(R"({"op":"age","steps":"x","d":)" + nested(126) + "}"),
            "fault: invalid type: string \"x\", expected u32");
  // One bracket more makes 128 levels. The text before the brackets is 28 bytes long, so the 127th
  // bracket, which opens the level too many, is at column 28 + 127 = 155.
  EXPECT_EQ(full_answer(R"({"op":"age","steps":"x","d":)" + nested(127) + "}"),
            "fault: recursion limit exceeded at line 1 column 155");
  // The limit holds as well when the nesting comes before the operation is known: 5 bytes stand
  // before the brackets, so the fault is at column 5 + 127 = 132.
  EXPECT_EQ(full_answer(R"({"d":)" + nested(127) + R"(,"op":"age","steps":1})"),
            "fault: recursion limit exceeded at line 1 column 132");
}

// These bytes can change the structure of a text: quotes, separators, brackets, a blank, parts of
// numbers and the escape sign. The x starts no JSON value.
constexpr const char* kPieces[] = {"\"", ",", ":", " ", "}", "]", "{", "[", "0", "-", ".", "e", "\\", "x"};

// The keys of a text, each in its quotes.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  // A key is found by its closing quote with a colon right behind it, so a blank between them
  // would hide it. In {"op":1} the match is at 4, the search back from 3 finds the opening quote
  // at 1, and the piece is "op" with its quotes. The array form yields no keys.
  for (std::size_t at = text.find("\":"); at != std::string::npos; at = text.find("\":", at + 1)) {
    // At 0 there is nothing before the quote, and at - 1 would wrap round to the largest index and
    // search the whole text.
    const std::size_t open = at == 0 ? std::string::npos : text.rfind('"', at - 1);
    if (open != std::string::npos) keys.push_back(text.substr(open, at + 1 - open));
  }
  return keys;
}

// Every text one edit away from `text`: a byte left out, one of a few bytes
// put in, or one of the text's own keys put in again, at every place.
std::vector<std::string> edits_of(const std::string& text) {
  const std::vector<std::string> keys = keys_of(text);
  std::vector<std::string> edits;
  // The end of the text counts as a place for putting in, but not for leaving out. A text of 27
  // bytes without keys, such as the feedback array, gives 27 texts with a byte left out and 28 *
  // 14 = 392 with one put in, 419 in all. Equal results are kept.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size()) edits.push_back(text.substr(0, at) + text.substr(at + 1));
    for (const char* piece : kPieces) edits.push_back(text.substr(0, at) + piece + text.substr(at));
    for (const std::string& key : keys) edits.push_back(text.substr(0, at) + key + text.substr(at));
  }
  return edits;
}

// One such edit, drawn at random.
std::string random_edit(const std::string& text, const std::vector<std::string>& keys, std::uint64_t& state) {
  // The place may be the end of the text, and adding 1 also keeps the divisor from being zero when
  // earlier edits have emptied the text.
  const std::size_t at = next_u64(state) % (text.size() + 1);
  const std::uint64_t kind = next_u64(state) % 3;
  if (kind == 0 && at < text.size()) return text.substr(0, at) + text.substr(at + 1);
  // This also catches a draw that would put in a key when there are none, where the index below
  // would divide by zero. Leaving out a byte at the very end is impossible, so that draw falls
  // through to putting something in.
  if (kind == 1 || keys.empty()) return text.substr(0, at) + kPieces[next_u64(state) % std::size(kPieces)] + text.substr(at);
  return text.substr(0, at) + keys[next_u64(state) % keys.size()] + text.substr(at);
}

// Near misses of the plain shapes: whatever the plain reader takes, the
// full reader takes alike; whatever it leaves gets the full reader's answer.
TEST(PlainRequests, EveryTextOneEditAwayAgreesWithTheFullReader) {
  // A small snapshot in the written form, with one score in exponent form and one plain zero. It
  // is kept short because the number of edits grows with the length and each edit is a full copy.
  const std::string restore =
      R"({"op":"restore","snapshot":{"cells":[{"action":"a","context":"c","role":"r","samples":1,"score":-1.5e-7},)"
      R"({"action":"b","context":"c","role":"r","samples":0,"score":0.0}],"config":{"contexts":["c"],"decay":0.01,)"
      R"("exploration":0.1,"learning_rate":0.3,"max_update":0.5,"roles":[{"actions":["a","b"],"id":"r"}],"seed":42,)"
      R"("temperature":0.5},"encounter":0,"next_decision_id":2,"rng_state":"000000000000002a","version":1}})";
  for (const std::string& text :
       {std::string(R"({"op":"choose","role":"r","context":"c","allowed":["a","b"],"baseline":true})"),
        std::string(R"({"op":"feedback","decision_id":12,"reward":-0.25,"observed":false})"),
        std::string(R"({"allowed":["a","b"],"baseline":true,"context":"c","op":"choose","role":"r"})"),
        std::string(R"({"decision_id": 12, "observed": false, "op": "feedback", "reward": -0.25})"),
        std::string(R"(["choose","r","c",["a","b"],true])"), std::string(R"(["feedback",12,-0.25,false])"),
        restore}) {
    // The starting text must be taken, or its edits would not be near misses of a plain shape and
    // the comparisons would lose their point.
    ASSERT_TRUE(plain_takes(text)) << text;
    // Either outcome is allowed, because an edit may leave a good request: a 0 put in after 12
    // makes the id 120. What must hold is that the values or the final answer match the full read.
    const auto agrees = [](const std::string& edit) {
      std::string values;
      if (plain_takes(edit, &values)) return values == full_answer(edit);
      return engine_answer(edit) == full_answer(edit);
    };
    const std::vector<std::string> edits = edits_of(text);
    for (const std::string& edit : edits) ASSERT_TRUE(agrees(edit)) << edit;
    // Two and three edits at once, drawn at random.
    const std::vector<std::string> keys = keys_of(text);
    // The state starts from the same number for each text, so a failure comes back on the next run
    // and does not depend on the texts before it.
    std::uint64_t state = 0x5eed0003;
    for (int round = 0; round < 50000; ++round) {
      std::string edit = random_edit(text, keys, state);
      // The counter starts at 0 or 1 and the loop runs down through 0, so one or two edits follow
      // the first. The keys stay those of the unedited text, and a later edit may undo an earlier
      // one, which agrees accepts.
      for (int more = static_cast<int>(next_u64(state) % 2); more >= 0; --more) edit = random_edit(edit, keys, state);
      ASSERT_TRUE(agrees(edit)) << edit;
    }
  }
}

}  // namespace
}  // namespace bv
