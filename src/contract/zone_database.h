#pragma once

// The system's time-zone database, as the conversions of timestamps.h read
// it.

namespace lorvane::contract {

// Loads the database now (once per process). The date library keeps it in a
// static of its own, which the process destroys at exit in the reverse order
// of construction: whatever is made after this call (the thread tracker)
// goes before it. Throws when the database cannot be read.
void load_zone_database();

}  // namespace lorvane::contract
