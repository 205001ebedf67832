// Whole texts in and out of files for the commands: read at once, and
// written so that a reader never sees half a file.
#pragma once

#include <string>
#include <string_view>

namespace bv::tools {

// The whole content of `path`, or of standard input for "-". On failure
// `error` names the file and the cause.
bool read_text(const std::string& path, std::string& out, std::string& error);

// Writes `text` to a temporary file beside `path` and renames it into place:
// `path` ends up holding all of the text or is left as it was. A link, or a
// file that is no regular file (a pipe, /dev/stdout), is written in place,
// as a shell redirection would, since renaming would replace it.
bool write_text_atomically(const std::string& path, std::string_view text, std::string& error);

// Writes all of `text` to standard output and flushes it.
bool write_stdout(std::string_view text, std::string& error);

}  // namespace bv::tools
