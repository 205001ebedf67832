/*
 * Empties a document for reuse; a buffer whose capacity exceeds the caller's limit is swapped
 * away, since clear() would keep its memory.
 */
#include "bv/json/document.h"

namespace bv {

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
