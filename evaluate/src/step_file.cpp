// The temporary file of a long log's steps: written once by the reader,
// read back in chunks by every replay.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "step_store.h"

namespace bv::evaluate {

namespace {

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

StepFile::~StepFile() { ::close(descriptor_); }

void StepFile::read(std::uint64_t from, std::span<Step> out) const {
  auto* bytes = reinterpret_cast<char*>(out.data());
  std::size_t left = out.size_bytes();
  auto offset = static_cast<off_t>(from * sizeof(Step));
  while (left > 0) {
    const ssize_t got = ::pread(descriptor_, bytes, left, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      throw std::runtime_error(std::string("cannot read the log's steps back from their temporary file: ") +
                               (got < 0 ? std::strerror(errno) : "the file is shorter than written"));
    bytes += got;
    left -= static_cast<std::size_t>(got);
    offset += got;
  }
}

StepChunks::StepChunks(const StepFile& file, std::uint32_t largest_encounter)
    // A chunk holds at least one commit and the decisions after it.
    : file_(file), buffer_(std::max<std::size_t>(file.steps_per_chunk(), std::size_t{largest_encounter} + 2)) {}

bool StepChunks::next(std::span<const Step>& chunk) {
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(filled_ - kept_), buffer_.begin() + static_cast<std::ptrdiff_t>(filled_),
            buffer_.begin());
  filled_ = kept_;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, file_.size() - read_));
  file_.read(read_, std::span<Step>(buffer_.data() + filled_, count));
  read_ += count;
  filled_ += count;
  if (filled_ == 0) return false;
  std::size_t end = filled_;
  if (read_ < file_.size()) {
    // Up to the last commit or age: the decisions after it wait for the
    // next chunk, with it.
    end = filled_ - 1;
    while (end > 0 && buffer_[end].kind == StepKind::decision) --end;
    if (end == 0) end = filled_;
  }
  kept_ = filled_ - end;
  chunk = std::span<const Step>(buffer_.data(), end);
  return true;
}

StepStore::~StepStore() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<Failure> StepStore::spill() {
  auto failed = [&] {
    return Failure{ExitStatus::unreadable,
                   "cannot write the log's steps to a temporary file in `" + folder_ + "`: " + std::strerror(errno)};
  };
  if (descriptor_ < 0) {
    folder_ = temporary_folder();
    std::string name = folder_ + "/bv-evaluate-steps-XXXXXX";
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) return failed();
    // Gone from the folder at once: nothing is left behind, whatever ends the process.
    ::unlink(name.c_str());
  }
  const char* bytes = reinterpret_cast<const char*>(held_.data());
  std::size_t left = held_.size() * sizeof(Step);
  while (left > 0) {
    const ssize_t put = ::write(descriptor_, bytes, left);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failed();
    bytes += put;
    left -= static_cast<std::size_t>(put);
  }
  written_ += held_.size();
  held_.clear();
  return std::nullopt;
}

std::optional<Failure> StepStore::finish(DecisionLog& log) {
  if (descriptor_ < 0) {
    log.steps = std::move(held_);
    log.steps.shrink_to_fit();
    return std::nullopt;
  }
  if (auto failure = spill()) return failure;
  log.spilled = std::make_shared<const StepFile>(descriptor_, written_, holding_.steps_per_chunk);
  descriptor_ = -1;
  return std::nullopt;
}

}  // namespace bv::evaluate
