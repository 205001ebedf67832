/*
 * Turns JSON text into a tree of Value objects and writes such a tree back as compact text.
 * Reading goes through the flat node list of a temporary Document, which tree_of walks from node
 * 0, calling itself for each direct child. In an object, keys[i] belongs to items[i]; both keep
 * the order of the text, and repeated keys are not merged. Writing relies on the same pairing.
 */
#include "bv/json/value.h"

#include "bv/json/document.h"
#include "bv/json/number.h"
#include "bv/json/reader.h"
#include "bv/json/writer.h"

namespace bv {
namespace {

// Builds the value of node `index` and everything inside it.
Value tree_of(const Document& document, std::size_t index) {
  const Node& node = document.nodes[index];
  Value value;
  switch (node.kind()) {
    case NodeKind::null: break;
    case NodeKind::false_literal:
    case NodeKind::true_literal:
      value.kind = Value::Kind::boolean;
      value.boolean = node.kind() == NodeKind::true_literal;
      break;
    case NodeKind::unsigned_integer:
    case NodeKind::signed_integer:
    case NodeKind::real: {
      const Number number = number_value(document.bytes(node));
      // The kind is taken from the conversion, so it matches the one field that number_value has
      // filled.
      value.kind = number.kind == NodeKind::unsigned_integer ? Value::Kind::unsigned_integer
                   : number.kind == NodeKind::signed_integer ? Value::Kind::signed_integer
                                                             : Value::Kind::real;
      value.unsigned_integer = number.unsigned_integer;
      value.signed_integer = number.signed_integer;
      value.real = number.real;
      break;
    }
    case NodeKind::string:
    case NodeKind::escaped_string:
      value.kind = Value::Kind::string;
      value.text = document.bytes(node);
      break;
    case NodeKind::array:
      value.kind = Value::Kind::array;
      // Visits direct children only. For "[[1],2]" the outer array is node 0 with extent 4, the
      // inner one is node 1 and its element node 2, so k takes the values 1 and 3.
      for (std::size_t k = index + 1; k < node.extent; k = document.after(k)) {
        value.items.push_back(tree_of(document, k));
      }
      break;
    case NodeKind::object:
      value.kind = Value::Kind::object;
      // A key sits at k and its value at k + 1, so the step must start from the value to pass
      // everything inside it. In {"a":1,"b":2} k is 1, then 3, and extent 5 ends the loop.
      for (std::size_t k = index + 1; k < node.extent; k = document.after(k + 1)) {
        value.keys.emplace_back(document.bytes(document.nodes[k]));
        value.items.push_back(tree_of(document, k + 1));
      }
      break;
  }
  return value;
}

}  // namespace

Result<Value> read_json_value(std::string_view text) {
  Document document;
  Status read = read_document(text, document);
  if (!read.ok()) return std::move(read).error();
  return tree_of(document, 0);
}

// Appends to `out` without clearing it, which lets nested calls build one string.
void append_json_value(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: out += value.boolean ? "true" : "false"; return;
    case Value::Kind::unsigned_integer: out += std::to_string(value.unsigned_integer); return;
    case Value::Kind::signed_integer: out += std::to_string(value.signed_integer); return;
    case Value::Kind::real: append_double(out, value.real); return;
    case Value::Kind::string: append_json_string(out, value.text); return;
    case Value::Kind::array:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        append_json_value(out, value.items[i]);
      }
      out += ']';
      return;
    case Value::Kind::object:
      out += '{';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        // There must be a key for every item. No colon is added here, so it has to come from
        // append_json_key.
        append_json_key(out, value.keys[i]);
        append_json_value(out, value.items[i]);
      }
      out += '}';
      return;
  }
}

std::string json_text(const Value& value) {
  std::string out;
  append_json_value(out, value);
  return out;
}

}  // namespace bv
