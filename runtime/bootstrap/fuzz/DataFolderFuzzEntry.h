#pragma once
// The entry that the data-folder fuzzer, its seed writer and the corpus test share: a
// small data folder made of untrusted bytes (the project-wide managers, a scene whose
// objects refer to a shared asset file, and resource images beside both) is loaded
// through the persistent manager, as the player loads a game: the managers' file and the
// scene completely, the shared assets' objects on demand, then every reference the loaded
// objects hold is followed. Expects the object model started with FuzzImageUser
// registered and no persistent manager: each input gets a manager of its own, so that no
// input depends on the ones before it.
//
// Input: records of one slot byte (taken modulo kSlotCount), a little-endian u32 length
// and that many bytes (fewer when the input ends first). A slot given twice keeps its
// last record; a slot not given has no file.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace datafolderfuzz
{
// The file of each slot, relative to the folder.
inline constexpr const char* kSlotFiles[] = {
    "globalgamemanagers", "level0", "level0.resG", "level0.res", "sharedassets0.assets", "sharedassets0.assets.res",
};
inline constexpr int kSlotCount = static_cast<int>(sizeof(kSlotFiles) / sizeof(kSlotFiles[0]));

// Writes the input's files into folder (which must exist; its slot files from an earlier
// input are removed first), loads them and destroys every object again. Must never crash,
// hang or read outside the files.
void LoadOneFolder(const std::uint8_t* data, std::size_t size, const core::string& folder);

// One input from (slot, file bytes) pairs.
std::vector<std::uint8_t> MakeInput(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& files);
} // namespace datafolderfuzz
