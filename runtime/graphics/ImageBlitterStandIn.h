#pragma once
// Stand-in for what the image blitter gives the image-resize library's allocation hooks
// (runtime/allocator/StbAllocHooks.h): scratch memory under TempAlloc. Replaced when the
// image and pixel-format code lands; its callers keep these names.

#include <cstddef>

// size bytes aligned to 16 under TempAlloc; the user pointer is ignored.
void* StbAlloc(std::size_t size, void* user);
// Frees under TempAlloc; the user pointer is ignored.
void StbFree(void* ptr, void* user);
