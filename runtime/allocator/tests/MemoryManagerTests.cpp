// The entry points as every process sees them before the runtime starts: the manager is
// inactive and the fallback heap serves every label. The allocator sets are tested in
// fresh processes (AllocatorSetTests.cpp).
#include "runtime/allocator/MemoryManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Only 65535 below SIZE_MAX, so adding 65536 or more bytes for a header or alignment wraps around;
// each entry point below is expected to catch that and return null.
constexpr std::size_t kOverflowingSize = SIZE_MAX - 65535; // 2^64 - 65536

// Asks the manager which allocator owns ptr and returns that allocator's recorded size, or 0 when
// no allocator claims it, which makes the EXPECT_GE checks below fail.
std::size_t BlockSize(const void* ptr)
{
    BaseAllocator* owner = GetMemoryManager().GetAllocatorContainingPtr(ptr);
    return owner != nullptr ? owner->GetPtrSize(ptr) : 0;
}
} // namespace

TEST(MemoryManager, StartsInactiveWithTheFallbackHeapServingEveryLabel)
{
    MemoryManager& manager = GetMemoryManager();
    ASSERT_FALSE(manager.IsActive());
    EXPECT_EQ(&manager, &GetMemoryManager());
    for (MemLabelId label : {kMemDefault, kMemTexture, kMemTempAlloc, kMemBootstrap})
        EXPECT_STREQ(manager.GetAllocator(label)->GetName(), "ALLOC_FALLBACK");
    // With no allocator listed the count is 0, yet index 0 still names "Custom".
    EXPECT_EQ(manager.GetAllocatorCount(), 0);
    EXPECT_STREQ(manager.GetAllocatorName(0), "Custom");
    EXPECT_EQ(manager.GetTotalAllocatedMemory(), 0u); // nothing listed yet
}

// Two zero-byte requests must still give two non-null, different pointers, each freed on its own.
TEST(MemoryManager, SizeZeroIsServedAsADistinctBlock)
{
    void* a = PLX_MALLOC(kMemDefault, 0);
    void* b = PLX_MALLOC(kMemDefault, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    PLX_FREE(kMemDefault, a);
    PLX_FREE(kMemDefault, b);
}

TEST(MemoryManager, GlobalOperatorsAllocateThroughTheManager)
{
    // Over-aligned to 128, so new goes through the aligned operator new; the block must keep that
    // alignment and still come from the fallback heap.
    struct alignas(128) Wide
    {
        char bytes[300];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 128, 0u);
    EXPECT_GE(BlockSize(wide), sizeof(Wide));
    EXPECT_STREQ(GetMemoryManager().GetAllocatorContainingPtr(wide)->GetName(), "ALLOC_FALLBACK");
    delete wide;

    // std::vector uses the global operator new too: 1000 ints of 4 bytes need at least 4000.
    std::vector<int> values(1000, 7);
    EXPECT_GE(BlockSize(values.data()), 4000u);
}

TEST(MemoryManager, OverflowingRequestsAreRefused)
{
    EXPECT_LOG(kLogTypeError, "Overflow in memory allocator.");
    EXPECT_EQ(malloc_internal(kOverflowingSize, 16, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__), nullptr);

    // The same overflow with kAllocateOptionReturnNullIfOutOfMemory is logged as a warning rather
    // than an error; both calls return null.
    EXPECT_LOG(kLogTypeWarning, "Overflow in memory allocator.");
    EXPECT_EQ(malloc_internal(kOverflowingSize, 16, kMemDefault, kAllocateOptionReturnNullIfOutOfMemory, __FILE__,
                              __LINE__),
              nullptr);

    // count x size beyond 64 bits.
    EXPECT_LOG(kLogTypeError, "Overflow in memory allocator.");
    // On 64 bits, SIZE_MAX / 8 + 1 is 2^61, and 2^61 x 16 = 2^65.
    EXPECT_EQ(PLX_CALLOC(kMemDefault, SIZE_MAX / 8 + 1, 16), nullptr);
    EXPECT_LOG(kLogTypeError, "Overflow in memory allocator.");
    // SIZE_MAX / 2 is 2^63 - 1, and three of those pass 2^64.
    EXPECT_EQ(MemoryManager::LowLevelCAllocate(SIZE_MAX / 2, 3), nullptr);

    const std::vector<plenxtest::CapturedLog> logs = plenxtest::GetCapturedLogs();
    ASSERT_FALSE(logs.empty());
    // The first captured log carries both the error and the fatal flag, and an empty file name.
    EXPECT_EQ(logs[0].flags, static_cast<std::uint32_t>(kLogFlagError | kLogFlagFatal));
    EXPECT_EQ(logs[0].file, "");
}

TEST(MemoryManager, ReallocateNullAndZero)
{
    // Reallocating null acts as an allocation; growing to 5000 must keep the nine copied bytes,
    // terminator included.
    char* ptr = static_cast<char*>(PLX_REALLOC(kMemDefault, nullptr, 48));
    ASSERT_NE(ptr, nullptr);
    EXPECT_GE(BlockSize(ptr), 48u);
    std::memcpy(ptr, "contents", 9);
    ptr = static_cast<char*>(PLX_REALLOC(kMemDefault, ptr, 5000));
    ASSERT_NE(ptr, nullptr);
    EXPECT_STREQ(ptr, "contents");

    const int before = GetMemoryManager().GetAllocator(kMemDefault)->GetNumberOfAllocations();
    // Size 0 frees the block and returns null, so the allocator's count drops by exactly one;
    // freeing null afterwards, with or without a label, does nothing.
    EXPECT_EQ(PLX_REALLOC(kMemDefault, ptr, 0), nullptr);
    EXPECT_EQ(GetMemoryManager().GetAllocator(kMemDefault)->GetNumberOfAllocations(), before - 1);
    PLX_FREE(kMemDefault, nullptr);
    free_internal(nullptr);
}

TEST(MemoryManager, CallocZeroFills)
{
    // 100 x 7 = 700 bytes, each one checked for zero, then freed through free_internal, which
    // takes no label.
    unsigned char* ptr = static_cast<unsigned char*>(PLX_CALLOC(kMemDefault, 100, 7));
    ASSERT_NE(ptr, nullptr);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(ptr[i], 0) << i;
    free_internal(ptr);
}

namespace
{
struct Counted
{
    // Counts live instances, so the test sees that PLX_NEW ran the constructor and PLX_DELETE the
    // destructor.
    static inline int s_Live = 0;
    explicit Counted(int value) : m_Value(value) { ++s_Live; }
    // Virtual, so deleting a Derived through a Counted pointer runs the whole destructor chain.
    virtual ~Counted() { --s_Live; }
    int m_Value;
};
struct Derived : Counted
{
    Derived() : Counted(3) {}
    double m_More = 1.5;
};
} // namespace

TEST(MemoryManager, LabelledNewAndDelete)
{
    Counted* object = PLX_NEW(Derived, kMemTest);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_Value, 3);
    EXPECT_EQ(Counted::s_Live, 1);
    PLX_DELETE(object, kMemTest);
    // PLX_DELETE also sets the pointer to null.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Counted::s_Live, 0);

    // A labelled STL allocator still lands in the fallback heap while the manager is inactive.
    std::vector<int, stl_allocator<int, kMemSerializationId>> values;
    values.assign(64, 1);
    EXPECT_GE(BlockSize(values.data()), 64 * sizeof(int));
    EXPECT_STREQ(GetMemoryManager().GetAllocatorContainingPtr(values.data())->GetName(), "ALLOC_FALLBACK");
}
