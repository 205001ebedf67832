// The files a command writes, as one set: every path is checked before the
// work starts, and the texts are written to temporary files beside their
// paths, synced, and only then all renamed into place, so that the set
// appears together or not at all, as near as the file system allows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bv::tools {

// Why an output was refused; `usage` when the arguments themselves are at
// fault (an empty name, two outputs of one path) rather than the file.
struct OutputRefusal {
  std::string message;
  bool usage = false;
};

class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Takes the output `path` of the option `option` ("--json"), or "-" for
  // standard output. Refused, with a message naming the option or the file
  // and the reason: an empty name, a path that another output of the set
  // already has (links followed), a directory, a folder that does not exist
  // or cannot be written, a file that cannot be written.
  std::optional<std::size_t> add(const std::string& option, const std::string& path, OutputRefusal& refusal);

  // Refuses, as add does, a file that the command writes by other means (a
  // log it appends to) when it is the path of an output of the set.
  bool keep_apart(const std::string& option, const std::string& path, OutputRefusal& refusal) const;

  // The text of an output; an output given no text is not written.
  void set_text(std::size_t output, std::string text);

  // Leaves an output out of the set: it is not written, and a file already
  // at its path stays as it is.
  void leave_out(std::size_t output);

  // Whether some output of the set goes to standard output.
  [[nodiscard]] bool uses_stdout() const;

  // Writes every output that has a text. Files first, to temporary files
  // that are synced and then renamed; then what goes to standard output or
  // to a file that is no regular file (a pipe, /dev/null), which is written
  // in place. On a failure before the renames nothing is replaced.
  bool write(std::string& error);

 private:
  struct Output {
    std::string option;
    std::string path;       // as given
    std::string resolved;   // the file that is written: links followed
    bool in_place = false;  // standard output, or no regular file
    bool left_out = false;
    std::optional<std::string> text;
    std::string temporary;  // while it is written
  };

  bool apart(const std::string& option, const std::string& path, const std::string& resolved,
             OutputRefusal& refusal) const;
  bool stage(Output& output, std::string& error);
  void discard();

  std::vector<Output> outputs_;
};

}  // namespace bv::tools
