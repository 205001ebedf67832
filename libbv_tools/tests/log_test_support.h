// What the writer's tests share: a scratch folder, an engine of the test
// build behind the C interface, and the log calls they check each time.
#pragma once

#include <bv.h>
#include <bv_tools.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace bv::log_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Scratch {
 public:
  Scratch() : dir_(fs::temp_directory_path() / ("bv-log-writer-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  fs::path file(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

struct Engine {
  explicit Engine(const std::string& config) : handle(bv_engine_new(config.c_str())) {
    if (handle == nullptr) throw std::runtime_error(bv_last_error());
  }
  ~Engine() { bv_engine_free(handle); }
  std::string request(const char* text) const {
    char* response = bv_engine_request(handle, text);
    std::string out = response;
    bv_string_free(response);
    return out;
  }
  BvEngine* handle;
};

// Sends a request to the engine and logs the exchange.
inline std::string exchange(BvToolsLog* log, const Engine& engine, const char* request) {
  const std::string response = engine.request(request);
  EXPECT_EQ(bv_tools_log_write(log, request == nullptr ? "" : request, response.c_str()), BV_TOOLS_LOG_OK);
  return response;
}

inline void close_log(BvToolsLog* log) {
  char* error = nullptr;
  EXPECT_EQ(bv_tools_log_close(log, &error), BV_TOOLS_LOG_OK) << (error != nullptr ? error : "");
  bv_tools_free(error);
}

}  // namespace bv::log_test
