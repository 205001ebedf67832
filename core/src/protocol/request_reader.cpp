// The full reader of requests: any text, in two passes from its first byte.
// The first reads the text's grammar and its operation name and finds every
// fault of the text, with its place; the second, over a text known to be
// sound, reads the operation's fields (see field_cursor.h), whose faults
// carry no place.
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
  std::string message = joined({"unknown variant `", name, "`"});
  append_expected_names(message, kOperationNames);
  return reader.fault_reached(message);
}

// The first pass: the request's object or array, its operation name judged
// where it is met, every other value read for its grammar alone; then the
// end of the text.
Status read_text(TextReader& reader, std::string& decoded, int& operation) {
  reader.skip_whitespace();
  const char c = reader.at_end() ? '\0' : reader.peek();
  if (c != '{' && c != '[') return reader.mismatch("internally tagged enum Request");
  BV_TRY(reader.enter_container());
  bool more = false;
  if (c == '[') {
    BV_TRY(reader.first_element(more));
    if (!more) return reader.fault_reached(missing_field_message("op"));
    BV_TRY(read_operation(reader, decoded, operation));
    BV_TRY(reader.next_element(more));
    while (more) {
      BV_TRY(reader.skip_value());
      BV_TRY(reader.next_element(more));
    }
    return reader.finish();
  }
  BV_TRY(reader.first_member(more));
  while (more) {
    decoded.clear();
    std::string_view key;
    BV_TRY(reader.parse_string(decoded, key));
    const bool is_op = key == "op";
    if (is_op && operation >= 0) return reader.fault_after_key(duplicate_field_message("op"));
    BV_TRY(reader.member_colon());
    BV_TRY(is_op ? read_operation(reader, decoded, operation) : reader.skip_value());
    BV_TRY(reader.next_member(more));
  }
  if (operation < 0) return reader.fault_reached(missing_field_message("op"));
  return reader.finish();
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

// The records of a restore's snapshot.
Status read_value(FieldCursor& cursor, Snapshot& out) {
  return read_table_record<kSnapshotTable>(cursor, kSnapshotDesc, out,
                                           [&](auto& member) { return read_value(cursor, member); });
}

Status read_value(FieldCursor& cursor, Cell& out) {
  return read_table_record<kCellTable>(cursor, kCellDesc, out, [&](auto& member) { return read_value(cursor, member); });
}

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
  int operation = -1;
  std::string name;
  TextReader text_reader(text, &skipped);
  BV_TRY(read_text(text_reader, name, operation));
  // The text is sound: its fields are read from its first byte again.
  TextReader field_reader(text, &skipped);
  FieldCursor cursor(field_reader, scratch.strings, FieldFaults::unplaced);
  cursor.enter_request();
  return read_fields(cursor, operation, scratch, request);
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
