// Whole texts in and out of the commands: a file read at once, standard
// output written and flushed. Files are written by an OutputSet.
#pragma once

#include <string>
#include <string_view>

namespace bv::tools {

// The whole content of `path`, or of standard input for "-". On failure
// `error` names the file and the cause.
bool read_text(const std::string& path, std::string& out, std::string& error);

// Writes all of `text` to standard output and flushes it.
bool write_stdout(std::string_view text, std::string& error);

}  // namespace bv::tools
