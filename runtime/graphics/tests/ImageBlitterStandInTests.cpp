// The image blitter's scratch memory as the image-resize library's allocation hooks hand it
// out.
#include "runtime/graphics/ImageBlitterStandIn.h"

#include "runtime/allocator/StbAllocHooks.h"

#include <gtest/gtest.h>

#include <cstdint>

// Checks that stbAllocImpl and stbFreeImpl reach the context's callbacks and pass its user pointer
// through, so the callbacks can record the size requested and the pointer released.
TEST(StbAllocHooks, CallTheContextsCallbacksWithItsUserPointer)
{
    struct Seen
    {
        std::size_t size = 0;
        void* freed = nullptr;
    } seen;
    // The lambdas capture nothing and reach Seen only through user, then hand the real work to
    // StbAlloc and StbFree with a null user.
    StbAllocContext context{[](std::size_t size, void* user) -> void* {
                                static_cast<Seen*>(user)->size = size;
                                return StbAlloc(size, nullptr);
                            },
                            [](void* ptr, void* user) {
                                static_cast<Seen*>(user)->freed = ptr;
                                StbFree(ptr, nullptr);
                            },
                            &seen};
    void* ptr = stbAllocImpl(300, &context);
    EXPECT_EQ(seen.size, 300u);
    // The pointer handed back must also be 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ptr) % 16, 0u);
    stbFreeImpl(ptr, &context);
    EXPECT_EQ(seen.freed, ptr);
}
