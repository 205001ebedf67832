// bv_differential: compares two builds of libbv.so call by call.
//
// Both libraries are loaded into one process (RTLD_LOCAL keeps them apart)
// and receive the same generated streams of calls; every answer (handle or
// NULL, response text, last error or NULL) must be byte-identical. Streams
// are generated from the seed alone, so a run is reproducible; workers are
// forked processes that take every J-th stream.

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "comparison.h"
#include "library.h"
#include "reproducer.h"
#include "rng.h"
#include "stream.h"

namespace {

using namespace bv::differential;

// Compares two libraries on generated or recorded calls and turns the outcome into an exit status.
// `main` parses the command line and then replays a file, runs the streams in this process, or
// divides them among forked workers. The share loop builds a stream from its seed, compares both
// libraries on it and packs the first difference as finished text. Workers send that text and
// their counts through pipes to the parent, which alone prints findings and writes the reproducer.
// These three values serve as exit statuses of the workers as well as of the program.
constexpr int kNoDifference = 0;
constexpr int kDifference = 1;
// Covers more than a bad command line: a library that cannot be opened, a failed system call or a
// worker that fails without a finding ends here too.
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "Usage: bv_differential A.so B.so [--streams N] [--seed S] [--jobs J] [--steps K]\n"
    "                        [--first I] [--repro FILE] [--trace]\n"
    "       bv_differential A.so B.so --replay FILE\n"
    "\n"
    "Runs N generated streams (default 1000) of at most K requests each (default 40)\n"
    "on both libraries, starting at stream I (default 0) of seed S (default 1), in J\n"
    "forked workers (default 1), and compares every answer byte for byte. On the\n"
    "first difference it prints it, writes the calls of that stream up to it to FILE\n"
    "(default bv_differential-SEED-INDEX.repro) and exits 1. --replay runs the calls\n"
    "of such a file instead. --trace prints every call and the answer of A.\n";

// The defaults are repeated by hand in kUsageText, so change both together.
struct Options {
  std::string a;
  std::string b;
  std::uint64_t streams = 1000;
  std::uint64_t seed = 1;
  std::uint64_t first = 0;
  std::uint64_t jobs = 1;
  std::uint64_t steps = 40;
  std::string repro;
  std::string replay;
  bool trace = false;
};

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so "010" means 8. `errno`
// is cleared first because strtoull sets it only on failure, such as overflow. Empty text and
// trailing characters as in "10k" are refused, and so is a leading minus, since strtoull would
// turn "-1" into 18446744073709551615.
bool number(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

// Options and paths may come in any order, and a repeated option keeps its last value. Two library
// paths are required even with --replay.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  std::vector<std::string> paths;
  for (int k = 1; k < argc; ++k) {
    const std::string word = argv[k];
    std::uint64_t* target = nullptr;
    if (word == "--streams") target = &options.streams;
    if (word == "--seed") target = &options.seed;
    if (word == "--first") target = &options.first;
    if (word == "--jobs") target = &options.jobs;
    if (word == "--steps") target = &options.steps;
    if (target != nullptr) {
      if (k + 1 >= argc || !number(argv[k + 1], *target)) return std::nullopt;
      ++k;
    } else if (word == "--trace") {
      options.trace = true;
    } else if (word == "--repro" || word == "--replay") {
      if (k + 1 >= argc) return std::nullopt;
      (word == "--repro" ? options.repro : options.replay) = argv[++k];
    } else if (!word.empty() && word[0] == '-') {
      return std::nullopt;
    } else {
      paths.push_back(word);
    }
  }
  // Zero jobs would give the loop in run_share a stride of 0, and it would never advance.
  if (paths.size() != 2 || options.jobs == 0 || options.steps == 0) return std::nullopt;
  options.a = paths[0];
  options.b = paths[1];
  return options;
}

bool open_both(const Options& options, Library& a, Library& b) {
  std::string why;
  // The second library is not opened when the first fails, so `why` describes the one that failed.
  if (!a.open(options.a, why) || !b.open(options.b, why)) {
    std::fprintf(stderr, "bv_differential: %s\n", why.c_str());
    return false;
  }
  return true;
}

// Crosses the pipe as raw bytes, so its members must stay plain values, without pointers or
// strings.
struct Tally {
  std::uint64_t streams = 0;
  std::uint64_t calls = 0;
};

// The first difference of a share of the streams, ready to be reported.
struct Finding {
  std::string report;
  std::string repro_path;
  std::string repro_text;
};

// Runs streams first + worker, first + worker + jobs, ... up to the first difference.
// `current`, when given, is kept at the index of the stream being run.
std::optional<Finding> run_share(const Options& options, std::uint64_t worker, Library& a, Library& b, Tally& tally,
                                 volatile std::uint64_t* current = nullptr) {
  // With first 100, 10 streams and 4 jobs, worker 1 takes offsets 1, 5 and 9, that is streams 101,
  // 105 and 109. A worker numbered at or beyond the stream count has nothing to do.
  for (std::uint64_t offset = worker; offset < options.streams; offset += options.jobs) {
    const std::uint64_t index = options.first + offset;
    // Stored before the stream runs, so that after a crash the slot names the stream that caused
    // it.
    if (current != nullptr) *current = index;
    // Depends on the base seed and the index, not on the worker or the number of jobs, so a stream
    // found by many workers can be run again alone.
    const std::uint64_t seed = stream_seed(options.seed, index);
    Stream stream(seed, options.steps);
    std::optional<Difference> difference = compare_stream(a, b, stream, tally.calls, options.trace ? stdout : nullptr);
    ++tally.streams;
    if (!difference) continue;
    // The longest line, with two 20-digit numbers and 16 hexadecimal digits, takes 104 characters.
    char head[160];
    std::snprintf(head, sizeof head,
                  "difference in stream %" PRIu64 " of seed %" PRIu64 " (stream seed 0x%016" PRIx64 ")\n", index,
                  options.seed, seed);
    Finding finding;
    finding.report = head + difference_report(*difference, options.a, options.b);
    finding.repro_path = options.repro.empty() ? "bv_differential-" + std::to_string(options.seed) + "-" +
                                                     std::to_string(index) + ".repro"
                                               : options.repro;
    // The step limit is part of the command because the stream is built from it as well as from
    // its seed.
    const std::vector<std::string> notes = {
        "stream " + std::to_string(index) + " of seed " + std::to_string(options.seed),
        "again: bv_differential A.so B.so --seed " + std::to_string(options.seed) + " --first " +
            std::to_string(index) + " --streams 1 --steps " + std::to_string(options.steps),
        "replay: bv_differential A.so B.so --replay " + finding.repro_path};
    finding.repro_text = reproducer_text(notes, difference->calls);
    return finding;
  }
  return std::nullopt;
}

void report(const Options& options, const Finding& finding) {
  std::fputs(finding.report.c_str(), stdout);
  std::FILE* file = std::fopen(finding.repro_path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(finding.repro_text.data(), 1, finding.repro_text.size(), file) ==
                                              finding.repro_text.size();
  if (file != nullptr && std::fclose(file) != 0)
    std::printf("reproducer: cannot write %s\n", finding.repro_path.c_str());
  if (written) {
    std::printf("reproducer: %s (bv_differential %s %s --replay %s)\n", finding.repro_path.c_str(), options.a.c_str(),
                options.b.c_str(), finding.repro_path.c_str());
  } else {
    std::printf("reproducer: cannot write %s\n", finding.repro_path.c_str());
  }
}

// What a worker sends back through its pipe: its tally, then (after a
// difference) the lengths and texts of its finding.
void send(int fd, const Tally& tally, const std::optional<Finding>& finding) {
  // The counts come first, in native layout, which suits two processes forked from the same
  // program. A message that ends here means no difference.
  std::string message(reinterpret_cast<const char*>(&tally), sizeof tally);
  if (finding) {
    // The order must match the one in `receive`. A report of 5 bytes travels as an eight-byte
    // length of 5 and then the 5 bytes.
    for (const std::string* part : {&finding->report, &finding->repro_path, &finding->repro_text}) {
      const std::uint64_t size = part->size();
      message.append(reinterpret_cast<const char*>(&size), sizeof size);
      message += *part;
    }
  }
  // A pipe may take part of the data, so the loop goes on from where the last write stopped. If a
  // write fails, the parent gets a short message.
  for (std::size_t sent = 0; sent < message.size();) {
    const ssize_t n = write(fd, message.data() + sent, message.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Returns false for a message cut short. The counts are filled in as soon as they are whole, but
// `finding` is set only when all three texts are complete.
bool receive(const std::string& message, Tally& tally, std::optional<Finding>& finding) {
  if (message.size() < sizeof tally) return false;
  std::memcpy(&tally, message.data(), sizeof tally);
  std::size_t at = sizeof tally;
  if (at == message.size()) return true;
  Finding found;
  for (std::string* part : {&found.report, &found.repro_path, &found.repro_text}) {
    std::uint64_t size = 0;
    // Comparing with the bytes left, rather than adding `size` to `at`, keeps a huge length from
    // wrapping around; `at` never passes the end.
    if (message.size() - at < sizeof size) return false;
    std::memcpy(&size, message.data() + at, sizeof size);
    at += sizeof size;
    if (message.size() - at < size) return false;
    *part = message.substr(at, size);
    at += size;
  }
  finding = std::move(found);
  return true;
}

// Forks the workers, each loading both libraries itself, and gathers what
// they send; the first difference stops the others.
int run_workers(const Options& options, Tally& total) {
  struct Worker {
    pid_t pid;
    // Set to -1 once the pipe is closed and the worker has been waited for.
    int fd;
    std::string message;
    std::uint64_t number;
  };
  std::vector<Worker> workers;
  // Each worker's current stream, shared, to name the stream of a worker that dies.
  void* shared =
      mmap(nullptr, options.jobs * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    std::perror("bv_differential: mmap");
    return kUsage;
  }
  auto* current = static_cast<volatile std::uint64_t*>(shared);
  // Text still buffered here would be copied into the children by fork and printed again by their
  // own flush.
  std::fflush(stdout);
  for (std::uint64_t worker = 0; worker < options.jobs; ++worker) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::perror("bv_differential: pipe");
      return kUsage;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("bv_differential: fork");
      return kUsage;
    }
    if (pid == 0) {
      close(fds[0]);
      Library a;
      Library b;
      // Leaves without a message, which the parent counts as a failed worker.
      if (!open_both(options, a, b)) _exit(kUsage);
      Tally tally;
      const std::optional<Finding> finding = run_share(options, worker, a, b, tally, current + worker);
      send(fds[1], tally, finding);
      // _exit does not flush stdio, so the output of --trace would be lost without this.
      std::fflush(stdout);
      _exit(finding ? kDifference : kNoDifference);
    }
    // The parent must give up its write end, or reading would never reach end of file after the
    // worker exits.
    close(fds[1]);
    workers.push_back({pid, fds[0], "", worker});
  }
  int result = kNoDifference;
  // Goes on until all pipes are closed, even after a difference, so that the stopped workers are
  // waited for too.
  for (std::size_t open = workers.size(); open > 0;) {
    std::vector<pollfd> polled;
    for (const Worker& worker : workers) {
      if (worker.fd >= 0) polled.push_back({worker.fd, POLLIN, 0});
    }
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("bv_differential: poll");
      return kUsage;
    }
    for (Worker& worker : workers) {
      if (worker.fd < 0) continue;
      // Matched by descriptor because closed workers are left out of `polled`, so positions in the
      // two vectors differ. A hangup also sets `revents`, and the read then returns 0.
      const auto entry = std::find_if(polled.begin(), polled.end(), [&](const pollfd& p) { return p.fd == worker.fd; });
      if (entry == polled.end() || entry->revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(worker.fd, buffer, sizeof buffer);
      if (n > 0) {
        // A read can end in the middle of a length or a text, so the pieces are gathered and
        // decoded at end of file.
        worker.message.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      close(worker.fd);
      worker.fd = -1;
      --open;
      int status = 0;
      waitpid(worker.pid, &status, 0);
      Tally tally;
      std::optional<Finding> finding;
      const bool complete = receive(worker.message, tally, finding);
      total.streams += tally.streams;
      total.calls += tally.calls;
      // Workers stopped by SIGTERM below also end by a signal; without this check they would be
      // reported as crashes.
      if (result != kNoDifference) continue;  // already stopping
      if (finding) {
        report(options, *finding);
        result = kDifference;
      } else if (WIFSIGNALED(status)) {
        // A crash of either library (or of this program) is a finding too.
        const std::uint64_t index = current[worker.number];
        // A worker that died sent no calls, so there is no reproducer to write; the stream number
        // from shared memory gives a command that runs the stream again.
        std::printf("worker %" PRIu64 " died of signal %d (%s) in stream %" PRIu64 " of seed %" PRIu64
                    "\nagain: bv_differential %s %s --seed %" PRIu64 " --first %" PRIu64 " --streams 1 --steps %" PRIu64
                    "\n",
                    worker.number, WTERMSIG(status), strsignal(WTERMSIG(status)), index, options.seed,
                    options.a.c_str(), options.b.c_str(), options.seed, index, options.steps);
        result = kDifference;
      } else if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != kNoDifference) {
        // Also catches a worker whose exit status announces a difference although no finding
        // arrived.
        std::fprintf(stderr, "bv_differential: worker %" PRIu64 " failed (status %d)\n", worker.number, status);
        result = kUsage;
      }
      if (result != kNoDifference) {
        for (const Worker& other : workers) {
          // An open descriptor means the worker has not been waited for yet, so its process id
          // cannot have passed to another process.
          if (other.fd >= 0) kill(other.pid, SIGTERM);
        }
      }
    }
  }
  munmap(shared, options.jobs * sizeof(std::uint64_t));
  return result;
}

// With one job, share 0 covers all streams. No process is forked, so a crash in a library ends the
// program itself.
int run_here(const Options& options, Tally& total) {
  Library a;
  Library b;
  if (!open_both(options, a, b)) return kUsage;
  if (const std::optional<Finding> finding = run_share(options, 0, a, b, total)) {
    report(options, *finding);
    return kDifference;
  }
  return kNoDifference;
}

int replay(const Options& options) {
  std::string why;
  // Read before the libraries are opened, so an unreadable file is reported first.
  std::optional<std::vector<Call>> calls = read_reproducer(options.replay, why);
  if (!calls) {
    std::fprintf(stderr, "bv_differential: %s\n", why.c_str());
    return kUsage;
  }
  Library a;
  Library b;
  if (!open_both(options, a, b)) return kUsage;
  std::uint64_t count = 0;
  if (std::optional<Difference> difference = compare_calls(a, b, *calls, count)) {
    std::printf("difference in %s\n%s", options.replay.c_str(),
                difference_report(*difference, options.a, options.b).c_str());
    return kDifference;
  }
  std::printf("%zu calls, 0 differences\n", calls->size());
  return kNoDifference;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  // A replay takes precedence over the options for generated streams, which then have no effect.
  if (!options->replay.empty()) return replay(*options);

  const auto start = std::chrono::steady_clock::now();
  Tally total;
  const int result = options->jobs == 1 ? run_here(*options, total) : run_workers(*options, total);
  // Totals are printed for a full run without differences; after a difference they would cover
  // just part of the streams.
  if (result != kNoDifference) return result;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " streams, %" PRIu64 " requests, 0 differences\n", total.streams, total.calls);
  std::printf("%.1f s: %.0f streams/s, %.0f requests/s\n", seconds, static_cast<double>(total.streams) / seconds,
              static_cast<double>(total.calls) / seconds);
  return kNoDifference;
}
