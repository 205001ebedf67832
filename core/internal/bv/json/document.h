// A JSON text read into one flat array of nodes, in document order: every
// value is one node of eight bytes, a container's members follow it, and it
// knows where they end. Scalars and strings without escapes refer to the text
// itself; strings with escapes are decoded once into the document's arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

enum class NodeKind : std::uint8_t {
  null,
  false_literal,
  true_literal,
  unsigned_integer,  // 0 .. 2^64-1, written without fraction or exponent
  signed_integer,    // -1 .. -2^63, written without fraction or exponent
  real,              // every other number, -0 included
  string,            // the text's own bytes
  escaped_string,    // decoded into the arena
  array,
  object,            // members as key node, value node(s), in document order
};

struct Node {
  // Scalars and strings: where their bytes start in the text (escaped
  // strings: in the arena). Containers: where the opening bracket stands.
  std::uint32_t start;
  // Scalars and strings: their byte length. Containers: the index of the
  // first node after their last member.
  std::uint32_t extent : 28;
  std::uint32_t kind_bits : 4;

  NodeKind kind() const { return static_cast<NodeKind>(kind_bits); }
  bool is_container() const { return kind_bits >= static_cast<std::uint32_t>(NodeKind::array); }
};
static_assert(sizeof(Node) == 8);

// The nodes of a document, in one block. Reserving room only asks for
// address space: a node's memory is touched when it is written.
using NodeList = std::vector<Node>;

// The largest text a document can describe: offsets and extents must fit.
inline constexpr std::size_t kMaxDocumentBytes = (std::size_t{1} << 28) - 1;

struct Document {
  std::string_view text;
  NodeList nodes;
  std::string arena;  // decoded escaped strings, back to back

  // The index of the node after `index` and everything inside it.
  std::size_t after(std::size_t index) const {
    const Node& node = nodes[index];
    return node.is_container() ? node.extent : index + 1;
  }
  // The bytes of a scalar node, or the content of a string node.
  std::string_view bytes(const Node& node) const {
    const char* from = node.kind() == NodeKind::escaped_string ? arena.data() : text.data();
    return std::string_view(from + node.start, node.extent);
  }
};

}  // namespace bv
