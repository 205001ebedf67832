#include "bv/json/document.h"

#include <cstring>

namespace bv {

void NodeList::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // Room grows in steps, so that requests a little longer than the last
  // still find it.
  if (capacity < 2 * capacity_) capacity = 2 * capacity_;
  if (capacity < 64) capacity = 64;
  // Nodes have no constructor: the new block is not written until used.
  Node* block = new Node[capacity];
  if (size_ > 0) std::memcpy(block, data_, size_ * sizeof(Node));
  delete[] data_;
  data_ = block;
  capacity_ = capacity;
}

void Document::reset(std::size_t keep_nodes, std::size_t keep_arena) {
  if (nodes.capacity() > keep_nodes) {
    NodeList().swap(nodes);
  } else {
    nodes.clear();
  }
  if (arena.capacity() > keep_arena) {
    std::string().swap(arena);
  } else {
    arena.clear();
  }
  text = {};
}

}  // namespace bv
