// A prepared SQLite statement with bound parameters: every statement of the
// store is one of these, so no outside text ever becomes SQL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "bv/error.h"

namespace bv::serve {

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  Status prepare(sqlite3* db, std::string_view sql);
  void bind(int index, std::string_view text);
  void bind(int index, std::int64_t number);
  // SQLITE_ROW, SQLITE_DONE or an error code; reset() before the next use.
  int step() { return sqlite3_step(statement_); }
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  // Runs a statement that returns no rows, and resets it.
  Status run();

  std::int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string_view text(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// The database's message for its last failure, with the code's name.
Error sqlite_error(sqlite3* db, std::string_view doing);

}  // namespace bv::serve
