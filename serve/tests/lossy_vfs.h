// An SQLite file system for tests that behaves as a power loss would: what
// is written stays in memory until the file is synced, and power_off()
// throws away everything not synced yet (and every write after it).
#pragma once

namespace bv::serve::testing {

// Registers the file system as the default one (once).
void install_lossy_vfs();
// From now on nothing reaches the disk: unsynced writes are gone.
void power_off();
void power_on();

}  // namespace bv::serve::testing
