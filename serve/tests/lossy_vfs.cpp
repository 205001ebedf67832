/*
 * Wraps SQLite's default file system so that writes gather in memory, in one list per file name,
 * and reach the real file on a sync, a truncate or a close while the power is on. Reads and sizes
 * lay the gathered writes over the real file, so the handles of one name see them before any sync.
 * After power_off() the lists are empty, and writes, truncates, syncs and deletes report success
 * without doing anything. install_lossy_vfs() has to run before a database is opened through it,
 * since lossy_open relies on the real file system found there.
 */
#include "lossy_vfs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace bv::serve::testing {
namespace {

std::atomic<bool> powered{true};
sqlite3_vfs* real_vfs = nullptr;

// The writes to one file not yet synced, in order: shared by every handle
// of the file, as the page cache is.
struct Pending {
  std::vector<std::pair<sqlite3_int64, std::string>> writes;
};

std::mutex files_mutex;
std::map<std::string, std::shared_ptr<Pending>> files;

// SQLite allocates szOsFile raw bytes and passes them as a sqlite3_file, so base must stay the
// first member for the casts to hold. No constructor runs on that memory, which is why pending is
// a pointer to a heap shared_ptr that lossy_close deletes.
struct LossyFile {
  sqlite3_file base;
  std::shared_ptr<Pending>* pending;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<LossyFile*>(file)->real; }
auto& pending_of(sqlite3_file* file) { return (*reinterpret_cast<LossyFile*>(file)->pending)->writes; }

int apply_pending(sqlite3_file* file) {
  // Oldest first, so that where two writes overlap the later one wins. After a failure the list
  // stays whole, and the next call writes it again from the start.
  for (const auto& [offset, data] : pending_of(file)) {
    const int code = real_of(file)->pMethods->xWrite(real_of(file), data.data(), static_cast<int>(data.size()), offset);
    if (code != SQLITE_OK) return code;
  }
  pending_of(file).clear();
  return SQLITE_OK;
}

int lossy_close(sqlite3_file* file) {
  // A close keeps the page cache, as long as the power is on.
  if (powered.load()) apply_pending(file);
  const int code = real_of(file)->pMethods->xClose(real_of(file));
  delete reinterpret_cast<LossyFile*>(file)->pending;
  sqlite3_free(real_of(file));
  return code;
}

int lossy_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  int code = real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
  if (code != SQLITE_OK && code != SQLITE_IOERR_SHORT_READ) return code;
  // The end of the range known to be filled without a gap. A short read does not tell how many
  // bytes it got, so it starts at the offset. With an empty real file, a pending write of 4096
  // bytes at 0 moves it from 0 to 4096, and a read of those bytes returns SQLITE_OK.
  sqlite3_int64 covered_to = offset;
  if (code == SQLITE_OK) covered_to = offset + amount;
  auto* out = static_cast<char*>(buffer);
  for (const auto& [at, data] : pending_of(file)) {
    const sqlite3_int64 from = std::max(at, offset);
    // A read of 100 bytes at 50 against a write of 80 bytes at 100 gives from 100 and to 150: 50
    // bytes go to out + 50.
    const sqlite3_int64 to = std::min<sqlite3_int64>(at + static_cast<sqlite3_int64>(data.size()), offset + amount);
    if (from >= to) continue;
    std::memcpy(out + (from - offset), data.data() + (from - at), static_cast<std::size_t>(to - from));
    if (from <= covered_to) covered_to = std::max(covered_to, to);
  }
  return covered_to >= offset + amount ? SQLITE_OK : code;
}

int lossy_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (!powered.load()) return SQLITE_OK;
  pending_of(file).emplace_back(offset, std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(amount)));
  return SQLITE_OK;
}

int lossy_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (!powered.load()) return SQLITE_OK;
  // Earlier writes go first: one beyond the new size, applied after the cut, would make the file
  // grow again.
  const int code = apply_pending(file);
  if (code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}

int lossy_sync(sqlite3_file* file, int flags) {
  if (!powered.load()) return SQLITE_OK;
  const int code = apply_pending(file);
  if (code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}

int lossy_size(sqlite3_file* file, sqlite3_int64* size) {
  const int code = real_of(file)->pMethods->xFileSize(real_of(file), size);
  // A real file of 4096 bytes with a pending write of 4096 bytes at 8192 reports 12288.
  for (const auto& [at, data] : pending_of(file)) *size = std::max(*size, at + static_cast<sqlite3_int64>(data.size()));
  return code;
}

int lossy_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int lossy_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int lossy_check(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int lossy_control(sqlite3_file* file, int op, void* arg) {
  // No memory-mapped reads: they would pass the pending writes by.
  if (op == SQLITE_FCNTL_MMAP_SIZE) {
    *static_cast<sqlite3_int64*>(arg) = 0;
    return SQLITE_OK;
  }
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int lossy_sector(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int lossy_device(sqlite3_file* file) { return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file)); }
int lossy_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int lossy_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void lossy_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int lossy_shm_unmap(sqlite3_file* file, int remove) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), powered.load() ? remove : 0);
}

// Version 2 includes the shared-memory methods that WAL uses; the two null entries are xFetch and
// xUnfetch of version 3.
const sqlite3_io_methods kMethods = {
    2,           lossy_close,   lossy_read,    lossy_write,       lossy_truncate,  lossy_sync,
    lossy_size,  lossy_lock,    lossy_unlock,  lossy_check,       lossy_control,   lossy_sector,
    lossy_device, lossy_shm_map, lossy_shm_lock, lossy_shm_barrier, lossy_shm_unmap, nullptr,
    nullptr,
};

int lossy_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* lossy = reinterpret_cast<LossyFile*>(file);
  lossy->real = static_cast<sqlite3_file*>(sqlite3_malloc(real_vfs->szOsFile));
  std::memset(lossy->real, 0, static_cast<std::size_t>(real_vfs->szOsFile));
  const int code = real_vfs->xOpen(real_vfs, name, lossy->real, flags, out_flags);
  if (code != SQLITE_OK) {
    sqlite3_free(lossy->real);
    lossy->base.pMethods = nullptr;
    return code;
  }
  {
    std::lock_guard lock(files_mutex);
    // A temporary file comes without a name, so the address of its handle serves as the key and
    // keeps its list apart from other open files.
    std::shared_ptr<Pending>& shared = files[name != nullptr ? std::string(name) : std::to_string(reinterpret_cast<std::uintptr_t>(file))];
    if (!shared) shared = std::make_shared<Pending>();
    lossy->pending = new std::shared_ptr<Pending>(shared);
  }
  lossy->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int lossy_delete(sqlite3_vfs*, const char* name, int sync) {
  if (!powered.load()) return SQLITE_OK;
  return real_vfs->xDelete(real_vfs, name, sync);
}

sqlite3_vfs lossy_vfs;

}  // namespace

void install_lossy_vfs() {
  if (real_vfs != nullptr) return;
  real_vfs = sqlite3_vfs_find(nullptr);
  lossy_vfs = *real_vfs;
  // Version 1 ends before xCurrentTimeInt64, so SQLite leaves the later members copied from the
  // real file system alone.
  lossy_vfs.iVersion = 1;
  lossy_vfs.szOsFile = static_cast<int>(sizeof(LossyFile));
  lossy_vfs.zName = "lossy";
  lossy_vfs.pNext = nullptr;
  lossy_vfs.xOpen = lossy_open;
  lossy_vfs.xDelete = lossy_delete;
  sqlite3_vfs_register(&lossy_vfs, 1);
}

void power_off() {
  // The flag falls before the lists are emptied. In the other order a write could slip in between
  // and still be pending at power_on().
  powered.store(false);
  std::lock_guard lock(files_mutex);
  for (auto& [name, pending] : files) pending->writes.clear();
}
void power_on() { powered.store(true); }

}  // namespace bv::serve::testing
