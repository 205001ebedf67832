/*
 * Moves whole texts through C streams and turns errno into a message. Each function clears errno
 * first, so that `cause` falls back to a general text when a failure sets none.
 */
#include "text_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bv::tools {
namespace {

std::string cause(int error) { return error != 0 ? std::strerror(error) : "input/output error"; }

}  // namespace

bool read_text(const std::string& path, std::string& out, std::string& error) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  errno = 0;
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + name + ": " + cause(errno);
    return false;
  }
  out.clear();
  std::vector<char> chunk(65536);
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) out.append(chunk.data(), got);
  // Saved before fclose can change it, and used only when ferror confirms a failure.
  const int read_error = errno;
  const bool failed = std::ferror(file) != 0;
  // Standard input was not opened here, so it stays open.
  if (!standard_input) std::fclose(file);
  if (failed) {
    error = "cannot read " + name + ": " + cause(read_error);
    return false;
  }
  return true;
}

bool write_stdout(std::string_view text, std::string& error) {
  errno = 0;
  // The flush brings out write errors that buffering would otherwise hide until later.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    error = "cannot write to standard output: " + cause(errno);
    return false;
  }
  return true;
}

}  // namespace bv::tools
