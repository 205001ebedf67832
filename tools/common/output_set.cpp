/*
 * Settles where each output really lands, then writes the whole set in three passes. add resolves
 * a path and compares it with the earlier outputs; set_text and leave_out, called with the index
 * add returned, decide what is due. write stages every due regular file, renames the staged files,
 * and last writes in place. A non-empty `temporary` marks a file still to be renamed or removed,
 * which both the rename pass and discard go by.
 */
#include "output_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text_files.h"

namespace bv::tools {
namespace {

std::string cannot_write(const std::string& path, int error) {
  return "cannot write " + path + ": " + (error != 0 ? std::strerror(error) : "input/output error");
}

std::optional<std::string> real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// "a.json" gives ".", "/a.json" gives "/" and "/x/a.json" gives "/x".
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The target of `path` when it is a link, relative targets taken from the
// link's folder.
std::optional<std::string> link_target(const std::string& path) {
  char target[PATH_MAX];
  // readlink adds no terminating null, so the text is built from the length. It fails for a path
  // that is no link, which resolve then takes as a file yet to be made.
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  if (length <= 0) return std::nullopt;
  const std::string text(target, static_cast<std::size_t>(length));
  return text.front() == '/' ? text : folder_of(path) + "/" + text;
}

// Where the text of `path` is written: the file itself when it exists (a
// link followed, to a file yet to be made too), else the name in the real
// folder. 0, or the errno that stops the write.
int resolve(const std::string& path, std::string& resolved, bool& in_place, int links = 0) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return EISDIR;
    auto real = real_path(path);
    if (!real) return errno;
    resolved = *real;
    // A pipe or device has to be written through, since a rename would put a regular file in its
    // place. It therefore needs no writable folder and returns before that check.
    in_place = !S_ISREG(status.st_mode);
    if (::access(path.c_str(), W_OK) != 0) return errno;
    if (in_place) return 0;
  } else {
    // stat follows links, so ENOENT also comes from a link whose target does not exist yet;
    // link_target tells the two cases apart.
    if (errno != ENOENT) return errno;
    if (auto target = link_target(path)) return links < 8 ? resolve(*target, resolved, in_place, links + 1) : ELOOP;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path such as "new/" leaves an empty name, and "." or ".." can only name a folder.
    if (name.empty() || name == "." || name == "..") return EISDIR;
    auto folder = real_path(folder_of(path));
    if (!folder) return errno;
    // The root is dropped before the slash is added, so that "/a" does not become "//a" and
    // compare as another path.
    resolved = (*folder == "/" ? "" : *folder) + "/" + name;
  }
  // A new file beside the old one is made, then renamed over it.
  if (::access(folder_of(resolved).c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

// One write may take only part of the text, so the rest is sent again. A call interrupted by a
// signal is repeated and does not count as a failure.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The permissions a new file gets, or those of the file it replaces.
mode_t file_mode(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return status.st_mode & 07777;
  // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Makes the renamed entry itself durable. Failures are ignored, because the new file is already in
// place by then.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

OutputSet::~OutputSet() { discard(); }

std::optional<std::size_t> OutputSet::add(const std::string& option, const std::string& path, OutputRefusal& refusal) {
  if (path.empty()) {
    refusal = {option + " needs a file name", true};
    return std::nullopt;
  }
  // "-" stays its own resolved name, so a second output to standard output meets the first in
  // apart.
  Output output{option, path, path, path == "-", false, std::nullopt, {}};
  if (!output.in_place) {
    if (const int failure = resolve(path, output.resolved, output.in_place)) {
      refusal = {cannot_write(path, failure), false};
      return std::nullopt;
    }
  }
  if (!apart(option, path, output.resolved, refusal)) return std::nullopt;
  outputs_.push_back(std::move(output));
  // Outputs are never removed from the vector, so the index stays valid for set_text and
  // leave_out.
  return outputs_.size() - 1;
}

bool OutputSet::keep_apart(const std::string& option, const std::string& path, OutputRefusal& refusal) const {
  std::string resolved = path;
  bool in_place = false;
  // A file that cannot be resolved is no output's: its own writer reports it.
  if (path != "-" && resolve(path, resolved, in_place) != 0) return true;
  return apart(option, path, resolved, refusal);
}

bool OutputSet::apart(const std::string& option, const std::string& path, const std::string& resolved,
                      OutputRefusal& refusal) const {
  // Resolved names are compared, so two spellings of one file, or a link and its target, count as
  // the same.
  for (const Output& other : outputs_) {
    if (other.resolved != resolved) continue;
    refusal = {other.option + " and " + option + " both write " + (path == "-" ? "to standard output" : path), true};
    return false;
  }
  return true;
}

void OutputSet::set_text(std::size_t output, std::string text) { outputs_.at(output).text = std::move(text); }

void OutputSet::leave_out(std::size_t output) { outputs_.at(output).left_out = true; }

bool OutputSet::uses_stdout() const {
  for (const Output& output : outputs_)
    if (output.path == "-" && !output.left_out) return true;
  return false;
}

// The temporary lies in the target's own folder because a rename cannot cross file systems:
// "/x/a.json" is staged as "/x/.a.json." and six characters chosen by mkstemp. For the root folder
// there is no extra slash to skip.
bool OutputSet::stage(Output& output, std::string& error) {
  const std::string folder = folder_of(output.resolved);
  std::string temporary = folder + "/." + output.resolved.substr(folder.size() + (folder == "/" ? 0 : 1)) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = cannot_write(output.path, errno);
    return false;
  }
  // Recorded before the first step that can fail, so that discard finds the file.
  output.temporary = temporary;
  // mkstemp makes the file for its owner only, hence the change of mode. The sync comes before the
  // rename, so that the new name does not reach the disk ahead of its text.
  bool done = ::fchmod(fd, file_mode(output.resolved)) == 0 && write_all(fd, *output.text) && ::fsync(fd) == 0;
  // errno is saved before close can change it; an error of close counts only when nothing failed
  // earlier.
  int failure = done ? 0 : errno;
  if (::close(fd) != 0 && done) {
    done = false;
    failure = errno;
  }
  if (!done) error = cannot_write(output.path, failure);
  return done;
}

void OutputSet::discard() {
  for (Output& output : outputs_) {
    if (output.temporary.empty()) continue;
    ::unlink(output.temporary.c_str());
    output.temporary.clear();
  }
}

bool OutputSet::write(std::string& error) {
  auto due = [](const Output& output) { return output.text.has_value() && !output.left_out; };
  for (Output& output : outputs_) {
    if (!due(output) || output.in_place) continue;
    if (!stage(output, error)) {
      discard();
      return false;
    }
  }
  for (Output& output : outputs_) {
    if (output.temporary.empty()) continue;
    // Files renamed before a failure keep their new text; discard removes only the temporaries
    // that are left.
    if (std::rename(output.temporary.c_str(), output.resolved.c_str()) != 0) {
      error = cannot_write(output.path, errno);
      discard();
      return false;
    }
    output.temporary.clear();
    sync_folder(folder_of(output.resolved));
  }
  // These writes cannot be taken back, so they wait until every rename has succeeded.
  for (Output& output : outputs_) {
    if (!due(output) || !output.in_place) continue;
    if (output.path == "-") {
      if (!write_stdout(*output.text, error)) return false;
      continue;
    }
    const int fd = ::open(output.resolved.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool done = fd >= 0 && write_all(fd, *output.text);
    int failure = done ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && done) {
      done = false;
      failure = errno;
    }
    if (!done) {
      error = cannot_write(output.path, failure);
      return false;
    }
  }
  return true;
}

}  // namespace bv::tools
