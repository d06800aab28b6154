// The camera ID table "idtable.ini" in the current directory: section "IDTable", keys "1" to
// "20", each value a camera key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ravicam {

inline constexpr int kMaxCameraId = 20;

std::filesystem::path idTablePath();
// The key held by entry `id` (values longer than a key are cut as a 32-character read would).
std::string idTableEntry(int id);
// The first entry holding `key`, compared exactly.
std::optional<int> idTableEntryOf(const std::string& key);

} // namespace ravicam
