#pragma once
// The process-wide map from texture ids to the back end's native texture objects. Back ends
// read it on any thread without a lock; writers serialise on the map's mutex, and a table
// that growth replaces lives until the end of the frame.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

namespace TextureIdMap
{
// Creates the map (label Renderer); a second call keeps the first map.
void Initialize();
// Destroys it.
void Cleanup();
bool IsInitialized();

// Records the native object of the id, or replaces it.
void UpdateTexture(TextureID texture, std::intptr_t nativeTexture);
void RemoveTexture(TextureID texture);
// The native object of the id; 0 when none or while the map does not exist.
std::intptr_t QueryNativeTexture(TextureID texture);

// The map's current table size in buckets (tests of its growth).
std::size_t GetBucketCountForTests();
} // namespace TextureIdMap
