/*
 * Wraps preparing, binding, running and reading one SQLite statement, and turns SQLite's codes
 * into the service's errors.
 */
#include "sqlite_statement.h"

namespace bv::serve {

Status Statement::prepare(sqlite3* db, std::string_view sql) {
  db_ = db;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement_,
                         nullptr) != SQLITE_OK) {
    return sqlite_error(db, "prepare");
  }
  return {};
}

void Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the step.
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, std::int64_t number) { sqlite3_bind_int64(statement_, index, number); }

Status Statement::run() {
  const int code = step();
  Status status;
  // A row is no failure here; the reset drops it.
  if (code != SQLITE_DONE && code != SQLITE_ROW) status = sqlite_error(db_, "write");
  reset();
  return status;
}

std::string_view Statement::text(int column) const {
  // Converted to text first, then measured: the size belongs to the converted form. The view dies
  // with the next step or reset.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(size));
}

Error sqlite_error(sqlite3* db, std::string_view doing) {
  const int code = sqlite3_extended_errcode(db);
  return Error{joined({"database ", doing, ": ", sqlite3_errstr(code), " (", sqlite3_errmsg(db), ")"})};
}

}  // namespace bv::serve
