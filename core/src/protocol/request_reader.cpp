// The full reader of requests: any text, in one pass from its first byte
// (see field_cursor.h), stopping at its first fault.
#include <array>

#include "bv/json/reader.h"
#include "bv/protocol/field_cursor.h"
#include "bv/protocol/record_reader.h"
#include "bv/protocol/request_fields.h"
#include "bv/protocol/request.h"

namespace bv {
namespace {

template <class Buffer>
void let_go_if_large(Buffer& buffer, std::size_t kept) {
  if (buffer.capacity() > kept) Buffer().swap(buffer);
}

// The operation name at a value position, a string naming one of the operations.
Status read_operation(TextReader& reader, std::string& decoded, int& operation) {
  reader.skip_whitespace();
  if (reader.at_end() || reader.peek() != '"') return reader.mismatch("variant identifier");
  std::string_view name;
  BV_TRY(reader.parse_string(decoded, name));
  for (operation = 0; operation < static_cast<int>(std::size(kOperationNames)); ++operation) {
    if (name == kOperationNames[operation]) return {};
  }
  using Expected = ExpectedFields<kOperationNames>;
  return reader.fault_reached(
      joined({"unknown variant `", name, "`", std::string_view(Expected::kText.data(), Expected::kSize)}));
}

// The request's bracket and its operation name, with the members before
// "op" read for their grammar; the record is then read from its first
// member.
Status read_head(TextReader& reader, FieldCursor& cursor, RequestScratch& scratch, int& operation) {
  reader.skip_whitespace();
  const char c = reader.at_end() ? '\0' : reader.peek();
  if (c != '{' && c != '[') return reader.mismatch("internally tagged enum Request");
  BV_TRY(reader.enter_container());
  bool more = false;
  std::string& decoded = scratch.document.arena;
  if (c == '[') {
    BV_TRY(reader.first_element(more));
    if (!more) return reader.fault_reached("missing field `op`");
    BV_TRY(read_operation(reader, decoded, operation));
    cursor.enter_request(RecordForm::array);
    return {};
  }
  const std::size_t first_member = reader.index();
  bool members_before_op = false;
  BV_TRY(reader.first_member(more));
  while (more) {
    const std::size_t key_start = reader.index();
    decoded.clear();
    std::string_view key;
    BV_TRY(reader.parse_string(decoded, key));
    const bool is_op = key == "op";
    BV_TRY(reader.member_colon());
    if (is_op) {
      BV_TRY(read_operation(reader, decoded, operation));
      if (members_before_op) reader.seek(first_member);
      cursor.enter_request(RecordForm::object, key_start);
      return {};
    }
    BV_TRY(cursor.skip_value());
    members_before_op = true;
    BV_TRY(reader.next_member(more));
  }
  return reader.fault_reached("missing field `op`");
}

// A field's value by the type it goes into; a list of names is kept in
// the scratch buffers.
template <class Value>
Status read_field_value(FieldCursor& cursor, Value& out, RequestScratch&) {
  return read_value(cursor, out);
}
Status read_field_value(FieldCursor& cursor, std::span<const std::string_view>& out, RequestScratch& scratch) {
  std::vector<std::string_view>& names = scratch.allowed;
  names.clear();
  BV_TRY(read_value(cursor, names));
  out = names;
  return {};
}

// The operation's record, its fields those of `Table`.
template <class Operation, const auto& Table>
Status convert(FieldCursor& cursor, const RecordDesc& desc, RequestScratch& scratch, Request& request) {
  Operation& operation = request.emplace<Operation>();
  return read_table_record<Table>(cursor, desc, operation,
                                  [&](auto& member) { return read_field_value(cursor, member, scratch); });
}

// The operation's fields, into `request`.
Status read_fields(FieldCursor& cursor, int operation, RequestScratch& scratch, Request& request) {
  switch (operation) {
    case 0: return convert<ChooseRequest, kChooseTable>(cursor, kChooseDesc, scratch, request);
    case 1: return convert<FeedbackRequest, kFeedbackTable>(cursor, kFeedbackDesc, scratch, request);
    case 2: return convert<CommitRequest, kNoFields>(cursor, kCommitDesc, scratch, request);
    case 3: return convert<InspectRequest, kNoFields>(cursor, kInspectDesc, scratch, request);
    case 4: return convert<SnapshotRequest, kNoFields>(cursor, kSnapshotRequestDesc, scratch, request);
    case 5: return convert<RestoreRequest, kRestoreTable>(cursor, kRestoreDesc, scratch, request);
    default: return convert<AgeRequest, kAgeTable>(cursor, kAgeDesc, scratch, request);
  }
}

// The buffers of one reading, emptied.
Document& fresh_document(std::string_view text, RequestScratch& scratch) {
  scratch.read_fully = true;
  Document& skipped = scratch.document;
  skipped.text = text;
  skipped.nodes.clear();
  skipped.arena.clear();
  // A value read for its grammar alone takes a node for every two bytes of
  // it at most: reserving for that many touches no memory beyond what is
  // written.
  skipped.nodes.reserve(text.size() / 2 + 2);
  scratch.strings.clear();
  return skipped;
}

}  // namespace

void RequestScratch::release() {
  // What is kept is emptied when the full reader starts again.
  read_fully = false;
  if (document.nodes.capacity() > kKeptNodes) NodeList().swap(document.nodes);
  let_go_if_large(document.arena, kKeptArena);
  let_go_if_large(strings, kKeptArena);
  let_go_if_large(allowed, kKeptEntries);
}

Status read_full_request(std::string_view text, RequestScratch& scratch, Request& request) {
  Document& skipped = fresh_document(text, scratch);
  TextReader reader(text, &skipped);
  FieldCursor cursor(reader, skipped, scratch.strings);
  int operation = -1;
  BV_TRY(read_head(reader, cursor, scratch, operation));
  BV_TRY(read_fields(cursor, operation, scratch, request));
  return reader.finish();
}

Status read_request(std::string_view text, RequestScratch& scratch, Request& request) {
  std::size_t value = std::string_view::npos;
  if (read_plain_request(text, scratch, request, &value)) return {};
  if (value != std::string_view::npos) {
    // Everything before that value was read without fault, so a fault of the
    // value itself is the text's first.
    TextReader reader(text);
    reader.seek(value);
    BV_TRY(reader.scalar_fault());
  }
  return read_full_request(text, scratch, request);
}

}  // namespace bv
