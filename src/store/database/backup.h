#pragma once

// An online copy of an account file, consistent as of one moment: the copy
// reads the source through a connection of its own, so it may run while the
// caller's connection holds BEGIN IMMEDIATE (that lock still lets a reader in
// and keeps every other writer out), and sees the committed state.

#include <filesystem>

namespace lorvane::store {

class PersistentStore;

// Copies the store's file into a temporary file beside the target (a random
// part, ending in ".tmp"), whose own commit syncs it, then renames it over the
// target and syncs the folder. SQLite failures are DatabaseError with
// SQLite's text (a missing folder: "unable to open database file"), file
// system failures FileError with the path; either way the temporary file is
// removed, no new target is left and the source is unchanged.
void backup_database(const PersistentStore& store, const std::filesystem::path& target);

}  // namespace lorvane::store
