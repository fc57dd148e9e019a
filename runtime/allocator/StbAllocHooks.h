#pragma once
// The allocation hooks of the image-resize library: its context is a table of an allocate
// callback, a free callback and a user pointer, and each hook calls its callback with the
// user pointer. The image blitter supplies callbacks that allocate under TempAlloc.

#include <cstddef>

struct StbAllocContext
{
    void* (*allocate)(std::size_t size, void* user);
    void (*free)(void* ptr, void* user);
    void* user;
};

void* stbAllocImpl(std::size_t size, void* context);
void stbFreeImpl(void* ptr, void* context);
