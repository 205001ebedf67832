// The reader's memory does not grow with the log: reading a log whose text
// is over 96 MiB and whose steps take over 24 MiB, and walking its steps as
// a replay does, raises the peak resident size by at most 16 MiB. The steps'
// file leaves no name in the temporary folder.
//
// The reading runs in a child process of its own, after a smaller log has
// been read there so that code pages and the reader's buffers are in place;
// the figure goes to the parent through a pipe and is printed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <bv_evaluate/decision_log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace ev = bv::evaluate;

namespace {

#if defined(BV_RSS_UNRELIABLE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::int64_t kMiB = 1 << 20;

// The peak resident size (VmHWM) in bytes, read into a fixed buffer.
std::int64_t peak_resident() {
  static char status[16384];
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  const std::size_t size = std::fread(status, 1, sizeof status - 1, file);
  std::fclose(file);
  status[size] = '\0';
  const char* at = std::strstr(status, "VmHWM:");
  return at == nullptr ? -1 : std::strtoll(at + 6, nullptr, 10) * 1024;
}

// A version 2 log of one role of six actions in eight contexts, a random
// allowed set per decision, a commit every ten decisions; its size in bytes.
std::int64_t write_log(const std::string& path, std::size_t decisions) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << R"({"bv_log":2,"config":{"seed":1,"roles":[{"id":"r","actions":["a0","a1","a2","a3","a4","a5"]}],)"
         R"("contexts":["c0","c1","c2","c3","c4","c5","c6","c7"],"learning_rate":0.5,"exploration":0.1,)"
         R"("temperature":1,"decay":0,"max_update":1}})" "\n";
  std::mt19937_64 random(7);
  std::string block;
  for (std::size_t id = 1; id <= decisions; ++id) {
    const unsigned mask = static_cast<unsigned>(random() % 63) + 1;
    std::string allowed, probabilities, action;
    for (unsigned a = 0; a < 6; ++a) {
      if ((mask & (1u << a)) == 0) continue;
      allowed += std::string(allowed.empty() ? "" : ",") + "\"a" + std::to_string(a) + "\"";
      probabilities += std::string(probabilities.empty() ? "" : ",") + "0.1666666666666666" + std::to_string(a);
      if (action.empty()) action = "a" + std::to_string(a);
    }
    const std::string number = std::to_string(id);
    block += R"({"request":{"op":"choose","role":"r","context":"c)" + std::to_string(random() % 8) +
             R"(","allowed":[)" + allowed + R"(]},"decision":{"action":")" + action +
             R"(","baseline":false,"id":)" + number + R"(,"probabilities":[)" + probabilities + "]}}\n";
    block += R"({"request":{"op":"feedback","decision_id":)" + number + R"(,"reward":)" +
             std::to_string(random() % 2) + R"(,"observed":true},"ok":true})" "\n";
    if (id % 10 == 0) block += R"({"request":{"op":"commit"},"ok":true})" "\n";
    if (block.size() > (1 << 20)) {
      out << block;
      block.clear();
    }
  }
  out << block;
  return static_cast<std::int64_t>(out.tellp());
}

struct Figures {
  std::int64_t growth = -1;   // of the peak resident size, in bytes
  std::uint64_t steps = 0;    // walked
  std::uint64_t names = 99;   // left in the temporary folder
  bool spilled = false;
};

// Reads the log and walks its steps; false when the log cannot be read.
bool read_and_walk(const std::string& path, Figures& figures) {
  const auto log = ev::read_log_file(path);
  if (!log.ok()) return false;
  figures.spilled = log.value().spilled != nullptr;
  figures.steps = 0;
  ev::for_each_step_chunk(log.value(), [&](std::span<const ev::Step> chunk) { figures.steps += chunk.size(); });
  figures.names = 0;
  if (DIR* folder = ::opendir(std::getenv("TMPDIR"))) {
    while (const dirent* entry = ::readdir(folder))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++figures.names;
    ::closedir(folder);
  }
  return true;
}

}  // namespace

TEST(LogMemory, TheReaderDoesNotGrowWithTheLog) {
  if (kSanitized) GTEST_SKIP() << "the resident size of a sanitized process says nothing of the reader's own";
  const std::string dir = ::testing::TempDir() + "/bv_log_memory_" + std::to_string(::getpid());
  const std::string folder = dir + "/tmp";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + folder + "'").c_str()), 0);
  const std::string small = dir + "/small.jsonl", large = dir + "/large.jsonl";
  write_log(small, 100000);
  constexpr std::size_t kDecisions = 600000;
  const std::int64_t text_bytes = write_log(large, kDecisions);
  const auto step_bytes = static_cast<std::int64_t>((kDecisions + kDecisions / 10) * sizeof(ev::Step));
  ASSERT_GT(text_bytes, 96 * kMiB);
  ASSERT_GT(step_bytes, 24 * kMiB);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::setenv("TMPDIR", folder.c_str(), 1);
    Figures figures;
    bool read = read_and_walk(small, figures);
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
    const std::int64_t before = peak_resident();
    read = read && read_and_walk(large, figures);
    figures.growth = read ? peak_resident() - before : -1;
    const bool written = ::write(pipe_ends[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  Figures figures;
  const bool got = ::read(pipe_ends[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::printf("log of %lld bytes (steps %lld bytes): the peak resident size grew by %lld bytes\n",
              static_cast<long long>(text_bytes), static_cast<long long>(step_bytes),
              static_cast<long long>(figures.growth));
  EXPECT_TRUE(figures.spilled);
  EXPECT_EQ(figures.steps, kDecisions + kDecisions / 10);
  EXPECT_EQ(figures.names, 0u);
  EXPECT_GE(figures.growth, 0);
  EXPECT_LE(figures.growth, 16 * kMiB);
  std::system(("rm -rf '" + dir + "'").c_str());
}
