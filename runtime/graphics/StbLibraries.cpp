// The image-resize and DXT libraries compiled into this library from their headers (the
// prebuilt archive is not linked). The resize library takes its scratch memory through the
// allocation hooks; a call without a context (a direct call of the library) gets the
// TempAlloc callbacks too.
#include "runtime/allocator/StbAllocHooks.h"
#include "runtime/graphics/ImageScaling.h"

#include <cstddef>

namespace
{
void* ResizeAlloc(std::size_t size, void* context)
{
    return context != nullptr ? stbAllocImpl(size, context) : StbAlloc(size, nullptr);
}

void ResizeFree(void* ptr, void* context)
{
    if (context != nullptr)
        stbFreeImpl(ptr, context);
    else
        StbFree(ptr, nullptr);
}
} // namespace

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBIR_MALLOC(size, context) ResizeAlloc((size), (context))
#define STBIR_FREE(ptr, context) ResizeFree((ptr), (context))
#include <stb/stb_image_resize.h>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
