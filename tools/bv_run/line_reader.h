// Reads a stream line by line, for bv-run's requests.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace bv_run {

// Splits a stream into lines at line feeds. A last line without a line feed
// counts as a line.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file), buffer_(65536) {}

  // The next line without its line feed; false at the end of the stream.
  bool next(std::string& line);

  // errno of a failed read, 0 when the stream simply ended.
  [[nodiscard]] int error() const { return error_; }

 private:
  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  int error_ = 0;
};

}  // namespace bv_run
