/*
 * Hands out a stream's lines from a fixed buffer, whose unread part lies between begin_ and end_.
 */
#include "line_reader.h"

#include <cerrno>
#include <cstring>

namespace bv_run {

bool LineReader::next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_) {
      if (done_) {
        return any;
      }
      // Cleared so that an older errno is not taken for the cause of this read.
      errno = 0;
      end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      begin_ = 0;
      if (end_ == 0) {
        done_ = true;
        if (std::ferror(file_) != 0) {
          error_ = errno != 0 ? errno : EIO;
        }
        return any;
      }
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* feed = std::memchr(start, '\n', available);
    if (feed != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
      line.append(start, length);
      begin_ += length + 1;
      return true;
    }
    // The line goes on past the buffer: this part is kept and the next round refills. `any` lets a
    // last line without a line feed count.
    line.append(start, available);
    begin_ = end_;
    any = true;
  }
}

}  // namespace bv_run
