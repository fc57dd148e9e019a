// The allocator sets, each built in a fresh process: a set is built once per process and
// never torn down, so every test starts one with its own command line (a gtest death test
// in the re-executing style) and checks there. gtest reports nothing from such a child, so
// the child collects its own failures, prints them and exits 1 when there is any.
#include "runtime/allocator/MemoryManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Out-of-memory paths are driven by requests the system heap refuses; under the address
// and thread sanitizers the heap must refuse them with null too rather than end the process.
// A child ends with _Exit, which skips the thread sanitizer's failing exit code: a race it
// reports must end the child at once.
extern "C" const char* __asan_default_options()
{
    // The sanitizer runtime calls this hook at start-up to read its default options; in a build
    // without the address sanitizer nothing reads it.
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options()
{
    // Options are joined with colons: the first keeps huge requests returning null, as for the
    // address sanitizer, and the second is the halt the comment above needs.
    return "allocator_may_return_null=1:halt_on_error=1";
}

namespace
{
// Starts the runtime's memory with the given options (static storage: the command line is
// kept by reference).
template <std::size_t N>
void StartMemory(const char* const (&arguments)[N])
{
    // N is deduced from the array, so the count includes the program name in the first entry; a
    // one-entry line such as {"player"} passes no options.
    SetupArgv(static_cast<int>(N), arguments);
    // Comes after SetupArgv so that the allocator set it builds sees these options.
    MemoryManager::StaticInitialize();
}

// The log capture checks a test's reports when the test ends, which a child that exits
// never reaches; the child checks its own the same way: every expected report must come,
// and an error, assert or exception that was not expected fails.
struct ExpectedLog
{
    // Compared by equality with the captured log's type.
    LogType type;
    // Matched as a substring of the message, so a fragment such as "MemoryLabel: Texture" is
    // enough.
    std::string text;
};
// Filled by EXPECT_CHILD_LOG during a child's body and read once at its end; each child is a new
// process, so it starts empty.
std::vector<ExpectedLog> g_ChildExpectations;
// Order does not matter, and an expectation may be added after its report was logged. One report
// consumes one expectation, so a report that comes twice needs two calls, as in the reallocation
// loop.
#define EXPECT_CHILD_LOG(type, text) g_ChildExpectations.push_back({(type), (text)})

void VerifyChildLogs()
{
    // Runs parallel to the expectations and marks each one consumed, so it cannot absorb a second
    // report.
    std::vector<bool> seen(g_ChildExpectations.size(), false);
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
    {
        bool matched = false;
        // First fit: a log takes the earliest unconsumed expectation of its type whose text it
        // contains. Example: two NewDelete expectations and two NewDelete errors pair off one
        // each; a third such error would be unexpected.
        for (std::size_t i = 0; i < g_ChildExpectations.size() && !matched; ++i)
            if (!seen[i] && g_ChildExpectations[i].type == log.type &&
                log.message.find(g_ChildExpectations[i].text) != std::string::npos)
                seen[i] = matched = true;
        // Unmatched warnings and informational logs pass; only errors, asserts and exceptions fail
        // the child.
        if (!matched && (log.type == kLogTypeError || log.type == kLogTypeAssert || log.type == kLogTypeException))
            ADD_FAILURE() << "unexpected report: " << log.message;
    }
    // An expectation left unconsumed means its report never came.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i])
            ADD_FAILURE() << "expected report not logged: " << g_ChildExpectations[i].text;
}

// Prints the child's failures on standard error, which the parent shows, and exits with 1
// when there is any.
[[noreturn]] void ExitChild(const ::testing::TestPartResultArray& results)
{
    bool failed = false;
    // Successful parts are recorded too and are skipped; every failed part is printed, not just
    // the first.
    for (int i = 0; i < results.size(); ++i)
    {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed())
        {
            failed = true;
            // gtest gives a null file name when it has none, hence the "?" in its place.
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?",
                         result.line_number(), result.message());
        }
    }
    // _Exit does not flush stdio buffers, so the messages are pushed out first.
    std::fflush(stderr);
    // Exit code 0 is the only one the parent's EXPECT_EXIT accepts. _Exit also skips static
    // destructors and atexit handlers, so the allocator set is never dismantled.
    std::_Exit(failed ? 1 : 0);
}

// The threadsafe style makes the child re-execute the test binary up to this statement. The body
// runs in a lambda, so an ASSERT inside returns from the lambda only, and VerifyChildLogs and
// ExitChild still run. The fake reporter intercepts failures from all threads, std::thread bodies
// included, and stays active while VerifyChildLogs adds its own. The empty matcher accepts any
// standard error: only the exit code decides.
#define EXPECT_IN_FRESH_PROCESS(...)                                                                 \
    do                                                                                               \
    {                                                                                                \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                              \
        auto childBody = [&]() { __VA_ARGS__; };                                                     \
        EXPECT_EXIT(                                                                                 \
            {                                                                                        \
                ::testing::TestPartResultArray childResults;                                         \
                {                                                                                    \
                    ::testing::ScopedFakeTestPartResultReporter reporter(                            \
                        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &childResults); \
                    childBody();                                                                     \
                    VerifyChildLogs();                                                               \
                }                                                                                    \
                ExitChild(childResults);                                                             \
            },                                                                                       \
            ::testing::ExitedWithCode(0), "");                                                       \
    } while (0)

// Counts every error captured in this process so far, expected ones included; each comparison adds
// 1 or 0.
int ErrorCount()
{
    int errors = 0;
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        errors += log.type == kLogTypeError;
    return errors;
}

// Names in index order, which the tests compare as whole lists.
std::vector<std::string> ListedNames()
{
    std::vector<std::string> names;
    MemoryManager& manager = GetMemoryManager();
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        names.push_back(manager.GetAllocatorName(i));
    return names;
}

// Routing by label gives "(none)" for a label with no allocator, such as MakeMemLabel(300).
std::string ServedBy(MemLabelId label)
{
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(label);
    return allocator != nullptr ? allocator->GetName() : "(none)";
}

// Asks which allocator holds the pointer, whatever label it was requested under.
std::string OwnerName(const void* ptr)
{
    BaseAllocator* owner = GetMemoryManager().GetAllocatorContainingPtr(ptr);
    return owner != nullptr ? owner->GetName() : "(none)";
}

// Bytes held by a listed allocator (or the fallback heap).
std::size_t Held(const char* allocatorName)
{
    // Compared with strcmp, because the tests pass string literals rather than the allocators' own
    // name pointers.
    MemoryManager& manager = GetMemoryManager();
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        if (std::strcmp(manager.GetAllocatorName(i), allocatorName) == 0)
            return manager.GetAllocatorAtIndex(i)->GetAllocatedMemorySize();
    // A name not in the listing, such as ALLOC_FALLBACK, reaches this line. kMemBootstrap is
    // routed to the fallback heap, so any unlisted name reports that heap's bytes.
    return GetMemoryManager().GetAllocator(kMemBootstrap)->GetAllocatedMemorySize(); // the fallback heap
}

// Records what the manager asks of it and serves from the C heap (or refuses).
class RecordingAllocator : public BaseAllocator
{
public:
    // With refuse set, every request is recorded and then refused, which drives the out-of-memory
    // report.
    explicit RecordingAllocator(bool refuse = false) : BaseAllocator("RECORDING"), m_Refuse(refuse) {}

    void* Allocate(std::size_t size, int align) override
    {
        // Recorded before any refusal, so a test sees what reached the allocator even when nothing
        // was handed out.
        m_LastSize = size;
        m_LastAlign = align;
        // The 2^40 cap refuses huge requests before the rounding below, whose size + align - 1
        // would overflow for sizes near SIZE_MAX.
        if (m_Refuse || size > (std::size_t(1) << 40))
            return nullptr;
        // aligned_alloc wants the size to be a multiple of the alignment: size 10 with align 16
        // gives (10 + 15) / 16 * 16 = 16 bytes.
        void* ptr = std::aligned_alloc(static_cast<std::size_t>(align), (size + align - 1) / align * align);
        // Kept so that Contains and Deallocate know which pointers belong to this allocator.
        m_Blocks.push_back(ptr);
        ++m_NumAllocations;
        return ptr;
    }
    // Always refuses.
    void* Reallocate(void*, std::size_t, int) override { return nullptr; }
    void Deallocate(void* ptr) override
    {
        // A linear search; a pointer that is not found is ignored and leaves the count unchanged.
        for (std::size_t i = 0; i < m_Blocks.size(); ++i)
            if (m_Blocks[i] == ptr)
            {
                std::free(ptr);
                // Erasing keeps m_Blocks equal to the live set, so GetNumberOfAllocations returns
                // to 0 once all blocks are freed.
                m_Blocks.erase(m_Blocks.begin() + static_cast<std::ptrdiff_t>(i));
                --m_NumAllocations;
                return;
            }
    }
    bool Contains(const void* ptr) const override
    {
        // Only a block's exact start counts; an interior pointer is not contained.
        for (void* block : m_Blocks)
            if (block == ptr)
                return true;
        return false;
    }
    // Reports the size of the most recent request, whatever pointer is asked about.
    std::size_t GetPtrSize(const void*) const override { return m_LastSize; }

    // Public so that tests can read the last request as the manager normalised it.
    std::size_t m_LastSize = 0;
    int m_LastAlign = 0;

private:
    bool m_Refuse;
    std::vector<void*> m_Blocks;
};

// Only the program name: the standard allocator set.
const char* const kPlainCommandLine[] = {"player"};
const char* const kSystemCommandLine[] = {"player", "-systemallocator"};
// The debug allocator with its guard page protected, so an overrun ends the process.
const char* const kDebugCommandLine[] = {"player", "-debugallocator"};
// The value 0 leaves the guard page writable.
const char* const kUnprotectedDebugCommandLine[] = {"player", "-debugallocator", "0"};

// 2^50 bytes: above RecordingAllocator's cap, and a size the system heap refuses with null under
// the sanitizer options above.
constexpr std::size_t kRefusedSize = std::size_t(1) << 50;
} // namespace

// Checks the standard set's listing order, the allocator and thread label for each label, and
// which allocator owns blocks taken under different labels.
TEST(AllocatorSet, StandardSetListsAndRoutes)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        MemoryManager& manager = GetMemoryManager();
        EXPECT_TRUE(manager.IsActive());
        EXPECT_EQ(ListedNames(), (std::vector<std::string>{"ALLOC_DEFAULT", "ALLOC_TEMP_JOB",
                                                            "ALLOC_TEMP_BACKGROUND_JOB", "ALLOC_GFX",
                                                            "ALLOC_CACHEOBJECTS", "ALLOC_TYPETREE", "ALLOC_PROFILER",
                                                            "ALLOC_TEMP_THREAD"}));
        struct Route
        {
            // The label requested.
            MemLabelId label;
            // The allocator name ServedBy should return.
            const char* allocator;
            // What GetCorrespondingThreadLabel should return for the label.
            MemLabelId threadLabel;
        };
        for (const Route& r : {
                 // kMemThread is served by ALLOC_DEFAULT_THREAD, a name missing from the listing,
                 // while its blocks report ALLOC_DEFAULT as owner below. Label 300 has no
                 // allocator and maps to itself.
                 Route{kMemDefault, "ALLOC_DEFAULT", kMemThread},
                 Route{kMemTempOverflow, "ALLOC_DEFAULT", kMemThread},
                 Route{kMemString, "ALLOC_DEFAULT", kMemThread},
                 Route{kMemTempAlloc, "ALLOC_TEMP_THREAD", kMemTempJobAlloc},
                 Route{kMemTempJobAlloc, "ALLOC_TEMP_JOB", kMemTempJobAlloc},
                 Route{kMemTempBackgroundJobAlloc, "ALLOC_TEMP_BACKGROUND_JOB", kMemTempBackgroundJobAlloc},
                 Route{kMemThread, "ALLOC_DEFAULT_THREAD", kMemThread},
                 Route{kMemTexture, "ALLOC_GFX", kMemGfxThread},
                 Route{kMemVertexData, "ALLOC_GFX", kMemGfxThread},
                 Route{kMemGfxThread, "ALLOC_GFX_THREAD", kMemGfxThread},
                 Route{kMemFile, "ALLOC_CACHEOBJECTS", kMemFile},
                 Route{kMemTypeTree, "ALLOC_TYPETREE", kMemTypeTree},
                 Route{kMemMemoryProfilerString, "ALLOC_PROFILER", kMemMemoryProfilerString},
                 Route{kMemBootstrap, "ALLOC_FALLBACK", kMemThread},
                 Route{MakeMemLabel(300), "(none)", MakeMemLabel(300)},
             })
        {
            // The label's name in the failure message shows which row failed.
            EXPECT_EQ(ServedBy(r.label), r.allocator) << GetMemLabelName(r.label);
            EXPECT_EQ(manager.GetCorrespondingThreadLabel(r.label), r.threadLabel) << GetMemLabelName(r.label);
        }
        void* texture = PLX_MALLOC(kMemTexture, 1000);
        EXPECT_EQ(OwnerName(texture), "ALLOC_GFX");
        void* thread = PLX_MALLOC(kMemThread, 1000);
        EXPECT_EQ(OwnerName(thread), "ALLOC_DEFAULT"); // its dual-thread allocator answers for its heaps
        EXPECT_GE(manager.GetTotalAllocatedMemory(), 2000u);
        PLX_FREE(kMemDefault, thread); // labels of one dual-thread allocator mix
        PLX_FREE(kMemTexture, texture);
        manager.FrameMaintenance(false);
    });
}

// For the labels checked, -systemallocator lists ALLOC_GAMEOBJECT in place of CACHEOBJECTS and
// TYPETREE, and thread labels map to themselves, except TempAlloc, which maps to TempJobAlloc.
TEST(AllocatorSet, SystemAllocatorOptionReplacesTheHeapGroups)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kSystemCommandLine);
        MemoryManager& manager = GetMemoryManager();
        EXPECT_EQ(ListedNames(),
                  (std::vector<std::string>{"ALLOC_DEFAULT", "ALLOC_TEMP_JOB", "ALLOC_TEMP_BACKGROUND_JOB",
                                            "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_PROFILER", "ALLOC_TEMP_THREAD"}));
        EXPECT_EQ(ServedBy(kMemTexture), "ALLOC_GFX");
        EXPECT_EQ(ServedBy(kMemBaseObject), "ALLOC_GAMEOBJECT");
        EXPECT_EQ(ServedBy(kMemProfiler), "ALLOC_PROFILER");
        EXPECT_EQ(ServedBy(kMemThread), "ALLOC_DEFAULT");
        EXPECT_EQ(ServedBy(kMemBootstrap), "ALLOC_FALLBACK");
        EXPECT_EQ(ServedBy(kMemTempJobAlloc), "ALLOC_TEMP_JOB");
        EXPECT_EQ(manager.GetCorrespondingThreadLabel(kMemTexture), kMemTexture);
        EXPECT_EQ(manager.GetCorrespondingThreadLabel(kMemDefault), kMemDefault);
        EXPECT_EQ(manager.GetCorrespondingThreadLabel(kMemTempAlloc), kMemTempJobAlloc);

        void* profiler = PLX_MALLOC(kMemProfiler, 500);
        EXPECT_EQ(manager.GetTotalProfilerMemory(), 500u);
        PLX_FREE(kMemProfiler, profiler);
    });
}

// Under "systemallocator" every block reports exactly the size the manager asked for.
TEST(AllocatorSet, RequestSizesReachTheAllocator)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kSystemCommandLine);
        auto size = [](const void* ptr) { return GetMemoryManager().GetAllocatorContainingPtr(ptr)->GetPtrSize(ptr); };
        void* a = PLX_MALLOC(kMemDefault, 0);
        void* b = PLX_MALLOC(kMemDefault, 0);
        EXPECT_NE(a, b);
        EXPECT_EQ(size(a), 1u); // one byte is requested
        PLX_FREE(kMemDefault, a);
        PLX_FREE(kMemDefault, b);

        void* empty = ::operator new(0);
        EXPECT_EQ(size(empty), 4u); // the throwing forms ask for 4
        ::operator delete(empty);
        void* emptyArray = ::operator new[](0, std::nothrow);
        EXPECT_EQ(size(emptyArray), 1u); // the nothrow forms pass 0 on
        ::operator delete[](emptyArray, std::nothrow);

        struct alignas(128) Wide
        {
            // 300 bytes under alignas(128) make sizeof(Wide) 384, the next multiple of 128, and
            // that is the size expected to reach the allocator.
            char bytes[300];
        };
        Wide* wide = new Wide;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 128, 0u);
        EXPECT_EQ(size(wide), sizeof(Wide));
        EXPECT_EQ(OwnerName(wide), "ALLOC_DEFAULT");
        delete wide;

        char* grown = static_cast<char*>(PLX_REALLOC(kMemTexture, nullptr, 48));
        EXPECT_EQ(size(grown), 48u);
        EXPECT_EQ(OwnerName(grown), "ALLOC_GFX");
        PLX_FREE(kMemTexture, grown);
    });
}

TEST(AllocatorSet, DebugAllocatorOptionServesEveryLabel)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kUnprotectedDebugCommandLine);
        MemoryManager& manager = GetMemoryManager();
        EXPECT_TRUE(manager.IsSingleAllocatorMode());
        EXPECT_EQ(ListedNames(), (std::vector<std::string>{"ALLOC_DEBUG", "ALLOC_TEMP_THREAD"}));
        for (MemLabelId label : {kMemTempAlloc, kMemTempJobAlloc, kMemDefault, kMemTexture, kMemBootstrap})
        {
            // 64 bytes under each label, kMemBootstrap included.
            char* ptr = static_cast<char*>(PLX_MALLOC(label, 64));
            // Every label is served by the one debug allocator.
            EXPECT_EQ(OwnerName(ptr), "ALLOC_DEBUG") << GetMemLabelName(label);
            // Writes one byte past the end, which with the guard page protected would end the
            // process.
            ptr[64] = 1; // the option's value 0 leaves the guard page writable
            // Freed under the same label; all five frees bring the count back to 0.
            PLX_FREE(label, ptr);
        }
        EXPECT_EQ(manager.GetAllocatorAtIndex(0)->GetNumberOfAllocations(), 0);
    });
}

// Runs in its own process, and the overrun must kill it.
TEST(AllocatorSetDeathTest, DebugAllocatorOptionTrapsOverruns)
{
    // The threadsafe style re-executes the binary, so the child builds its own set from the debug
    // command line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any message matches; only the death counts.
    EXPECT_DEATH(
        {
            StartMemory(kDebugCommandLine);
            volatile char* ptr = static_cast<char*>(PLX_MALLOC(kMemDefault, 64));
            ptr[64] = 1;
        },
        "");
}

// The main thread starts with a 1048576-byte temporary stack; overflow goes to TempJobAlloc, and
// threads the engine did not start are served under TempOverflow.
TEST(AllocatorSet, TempAllocUsesTheCallingThreadsStack)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        MemoryManager& manager = GetMemoryManager();
        EXPECT_EQ(manager.GetTempAllocatorSize(), 1048576u);
        char* scratch = static_cast<char*>(PLX_MALLOC(kMemTempAlloc, 3000));
        EXPECT_EQ(OwnerName(scratch), "ALLOC_TEMP_THREAD");
        std::strcpy(scratch, "grown in place");
        scratch = static_cast<char*>(PLX_REALLOC(kMemTempAlloc, scratch, 6000));
        EXPECT_STREQ(scratch, "grown in place");
        EXPECT_EQ(Held("ALLOC_TEMP_THREAD"), 6000u);

        // What the main thread's stack cannot hold goes to its fallback, TempJobAlloc, which
        // serves a request of a block size or more under TempOverflow.
        void* large = PLX_MALLOC(kMemTempAlloc, 2 * 1048576);
        EXPECT_EQ(OwnerName(large), "ALLOC_TEMP_JOB");
        EXPECT_GE(Held("ALLOC_DEFAULT"), 2u * 1048576);
        PLX_FREE(kMemTempAlloc, large);
        EXPECT_LT(Held("ALLOC_DEFAULT"), 1048576u);
        PLX_FREE(kMemTempAlloc, scratch);
        EXPECT_EQ(Held("ALLOC_TEMP_THREAD"), 0u);

        EXPECT_FALSE(manager.SetTempAllocatorRequestedSize(1048575));
        EXPECT_TRUE(manager.SetTempAllocatorRequestedSize(2 * 1048576)); // the stack is empty: at once
        EXPECT_EQ(manager.GetTempAllocatorSize(), 2u * 1048576);

        // A thread the engine did not start has no stack: TempAlloc is served as TempOverflow.
        std::string owner;
        std::size_t stackSize = 1;
        std::thread([&] {
            // Read inside the thread; stackSize starts at 1, so a 0 proves the value was written
            // there.
            stackSize = manager.GetTempAllocatorSize();
            // Without a stack this thread is served under TempOverflow, which the owner check
            // below expects to be ALLOC_DEFAULT.
            void* ptr = PLX_MALLOC(kMemTempAlloc, 3000);
            owner = OwnerName(ptr);
            PLX_FREE(kMemTempAlloc, ptr);
        }).join();
        EXPECT_EQ(stackSize, 0u);
        EXPECT_EQ(owner, "ALLOC_DEFAULT");
        EXPECT_LT(Held("ALLOC_DEFAULT"), 1048576u);
    });
}

// The ordered clean-up re-creates the thread-local slot of the temporary allocator: no
// thread keeps its stack afterwards, the inline TempAlloc path included.
TEST(AllocatorSet, RuntimeCleanupTakesEveryThreadsStackAway)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        void* before = PLX_MALLOC(kMemTempAlloc, 100);
        EXPECT_EQ(OwnerName(before), "ALLOC_TEMP_THREAD");
        PLX_FREE(kMemTempAlloc, before);
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        EXPECT_EQ(GetMemoryManager().GetTempAllocatorSize(), 0u);
        void* after = PLX_MALLOC(kMemTempAlloc, 100);
        EXPECT_EQ(OwnerName(after), "ALLOC_DEFAULT"); // served as TempOverflow
        PLX_FREE(kMemTempAlloc, after);
    });
}

// Freeing under another label finds the owner by search; on a foreign thread the free waits for
// FrameMaintenance, and a reallocation moves the block to the new label's allocator.
TEST(AllocatorSet, BlocksFreedUnderAnotherLabelFindTheirOwner)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        const std::size_t gfx = Held("ALLOC_GFX");
        const std::size_t defaults = Held("ALLOC_DEFAULT");
        void* ptr = PLX_MALLOC(kMemTexture, 256);
        EXPECT_GT(Held("ALLOC_GFX"), gfx);
        PLX_FREE(kMemDefault, ptr);
        EXPECT_EQ(Held("ALLOC_GFX"), gfx);
        EXPECT_EQ(Held("ALLOC_DEFAULT"), defaults);

        // On another thread the label's dual-thread allocator does not hold the block, so the
        // owner's queues it for its main-thread heap; the final maintenance frees it (and the
        // queue's own array).
        ptr = PLX_MALLOC(kMemTexture, 256);
        std::thread([ptr] { PLX_FREE(kMemDefault, ptr); }).join();
        EXPECT_GT(Held("ALLOC_GFX"), gfx);
        GetMemoryManager().FrameMaintenance(true);
        EXPECT_EQ(Held("ALLOC_GFX"), gfx);

        // A reallocation under another label moves the block to that label's allocator.
        char* text = static_cast<char*>(PLX_MALLOC(kMemTexture, 256));
        std::strcpy(text, "moved");
        text = static_cast<char*>(PLX_REALLOC(kMemTypeTree, text, 512));
        EXPECT_STREQ(text, "moved");
        EXPECT_EQ(OwnerName(text), "ALLOC_TYPETREE");
        EXPECT_EQ(Held("ALLOC_GFX"), gfx);
        PLX_FREE(kMemTypeTree, text);
    });
}

// Blocks taken before StartMemory stay owned by the fallback heap after it; a reallocation after
// start-up moves the block to its label's allocator and keeps its bytes.
TEST(AllocatorSet, BlocksFromBeforeStartUpAreFreedAfterIt)
{
    // Before StartMemory these requests are served by ALLOC_FALLBACK, as the owner check a few
    // lines down confirms.
    EXPECT_IN_FRESH_PROCESS({
        char* early = static_cast<char*>(PLX_MALLOC(kMemTexture, 100));
        char* moved = static_cast<char*>(PLX_MALLOC(kMemDefault, 100));
        std::strcpy(moved, "before start");
        EXPECT_EQ(OwnerName(early), "ALLOC_FALLBACK");

        StartMemory(kPlainCommandLine);
        const std::size_t fallback = Held("ALLOC_FALLBACK");
        EXPECT_EQ(OwnerName(early), "ALLOC_FALLBACK");
        PLX_FREE(kMemString, early);
        moved = static_cast<char*>(PLX_REALLOC(kMemDefault, moved, 200));
        EXPECT_STREQ(moved, "before start");
        EXPECT_EQ(OwnerName(moved), "ALLOC_DEFAULT");
        EXPECT_LT(Held("ALLOC_FALLBACK"), fallback);
        PLX_FREE(kMemDefault, moved);
    });
}

// Custom slots get identifier 144 + slot, so label 655 is slot 655 - 144 = 511 and label 200 is
// slot 56, whose removal frees the slot for the extra allocator.
TEST(AllocatorSet, CustomLabelsAndSlotReuse)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        MemoryManager& manager = GetMemoryManager();
        static RecordingAllocator allocators[kCustomMemLabelSlots];
        for (int slot = 0; slot < kCustomMemLabelSlots; ++slot)
            ASSERT_EQ(manager.AddCustomAllocator(&allocators[slot]).identifier, 144 + slot);
        EXPECT_EQ(manager.GetCustomAllocator(MakeMemLabel(655)), &allocators[511]);

        RecordingAllocator extra;
        EXPECT_CHILD_LOG(kLogTypeError, "Too many custom allocators");
        const MemLabelId none = manager.AddCustomAllocator(&extra);
        EXPECT_EQ(manager.GetAllocator(none), nullptr);
        EXPECT_EQ(malloc_internal(16, 16, none, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__), nullptr);

        EXPECT_EQ(manager.RemoveCustomAllocator(MakeMemLabel(200)), &allocators[56]);
        EXPECT_EQ(manager.RemoveCustomAllocator(MakeMemLabel(200)), nullptr);
        EXPECT_EQ(manager.GetCustomAllocator(MakeMemLabel(200)), nullptr);
        EXPECT_EQ(manager.GetAllocator(MakeMemLabel(200)), nullptr);
        EXPECT_EQ(manager.AddCustomAllocator(&extra), MakeMemLabel(200));

        // Requests under a custom label reach its allocator, normalised.
        struct Case
        {
            // Requested size and alignment.
            std::size_t size, align;
            // The size the allocator should see after normalisation.
            std::size_t servedSize;
            // Alignment after normalisation: 0, 1 and 8 become 16, 24 rounds up to 32 and 64
            // stays; size 0 becomes 1.
            int servedAlign;
        };
        // The largest size that passes the overflow check reaches the allocator (which refuses it).
        constexpr std::size_t kLargest = SIZE_MAX - 15 - 65537;
        EXPECT_EQ(malloc_internal(kLargest, 16, MakeMemLabel(200), kAllocateOptionReturnNullIfOutOfMemory, __FILE__,
                                  __LINE__),
                  nullptr);
        EXPECT_EQ(extra.m_LastSize, kLargest);
        EXPECT_CHILD_LOG(kLogTypeWarning, "Overflow in memory allocator.");
        EXPECT_EQ(malloc_internal(kLargest + 1, 16, MakeMemLabel(200), kAllocateOptionReturnNullIfOutOfMemory,
                                  __FILE__, __LINE__),
                  nullptr);
        EXPECT_EQ(extra.m_LastSize, kLargest);

        for (const Case& c : {Case{0, 16, 1, 16}, Case{10, 1, 10, 16}, Case{10, 8, 10, 16}, Case{10, 24, 10, 32},
                              Case{10, 64, 10, 64}, Case{10, 0, 10, 16}})
        {
            // Without a ReturnNull option a refusal would log an error; RecordingAllocator does
            // not refuse these sizes.
            void* ptr = malloc_internal(c.size, c.align, MakeMemLabel(200), kAllocateOptionNone, __FILE__, __LINE__);
            ASSERT_NE(ptr, nullptr);
            EXPECT_EQ(extra.m_LastSize, c.servedSize) << "align " << c.align;
            EXPECT_EQ(extra.m_LastAlign, c.servedAlign) << "align " << c.align;
            // Found through RecordingAllocator's Contains.
            EXPECT_EQ(OwnerName(ptr), "RECORDING");
            // The ownership search finds RECORDING, whose Deallocate frees the block and lowers
            // its count.
            PLX_FREE(kMemDefault, ptr); // found by the ownership search
        }
        EXPECT_EQ(extra.GetNumberOfAllocations(), 0);
    });
}

// A custom allocator made and registered on one thread serves another thread at once: the
// allocation path reads the slot without the mutex that guards its writes.
TEST(AllocatorSet, CustomLabelsServeOtherThreadsAtOnce)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        MemoryManager& manager = GetMemoryManager();
        constexpr int kAllocators = 64;
        std::vector<RecordingAllocator*> made(kAllocators, nullptr);
        std::atomic<int> published{-1};
        std::atomic<bool> done{false};
        std::thread registrar(
            [&]
            {
                // Each allocator is registered and its identifier then published; the main thread
                // may use it before the registrar reaches the next one.
                for (int i = 0; i < kAllocators; ++i)
                {
                    made[i] = new RecordingAllocator();
                    // Relaxed ordering sets up no happens-before for the slot write, so the
                    // manager's read path alone has to make the new allocator visible.
                    published.store(manager.AddCustomAllocator(made[i]).identifier, std::memory_order_relaxed);
                }
                done.store(true, std::memory_order_relaxed);
            });
        int served = 0;
        for (int seen = -1; !done.load(std::memory_order_relaxed) || seen != published.load(std::memory_order_relaxed);)
        {
            const int identifier = published.load(std::memory_order_relaxed);
            // Busy-waits until a new identifier appears.
            if (identifier == seen)
                continue;
            seen = identifier;
            void* ptr = malloc_internal(32, 16, MakeMemLabel(identifier), kAllocateOptionNone, __FILE__, __LINE__);
            EXPECT_EQ(OwnerName(ptr), "RECORDING");
            // Freed under its own label, so the custom slot serves the free as well.
            PLX_FREE(MakeMemLabel(identifier), ptr);
            ++served;
        }
        registrar.join();
        EXPECT_GT(served, 0);
        for (int i = 0; i < kAllocators; ++i)
        {
            // Every allocation was freed.
            EXPECT_EQ(made[i]->GetNumberOfAllocations(), 0);
            // A fresh process starts with every slot empty, so the i-th registration took
            // kFirstCustomMemLabel + i.
            EXPECT_EQ(manager.RemoveCustomAllocator(MakeMemLabel(kFirstCustomMemLabel + i)), made[i]);
            delete made[i];
        }
    });
}

// A refusal with ReturnNull logs nothing; without it, one error names the request and every listed
// allocator once, in listing order.
TEST(AllocatorSet, OutOfMemoryReportNamesEveryListedAllocator)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        MemoryManager& manager = GetMemoryManager();
        static RecordingAllocator refusing(true);
        const MemLabelId label = manager.AddCustomAllocator(&refusing);

        EXPECT_EQ(malloc_internal(100, 8, label, kAllocateOptionReturnNullIfOutOfMemory, "quiet.cpp", 1), nullptr);
        EXPECT_EQ(ErrorCount(), 0);

        EXPECT_CHILD_LOG(kLogTypeError, "Could not allocate memory: System out of memory!");
        EXPECT_EQ(malloc_internal(100, 8, label, kAllocateOptionNone, "caller.cpp", 42), nullptr);
        ASSERT_EQ(ErrorCount(), 1);
        plenxtest::CapturedLog log{};
        for (const plenxtest::CapturedLog& captured : plenxtest::GetCapturedLogs())
            if (captured.type == kLogTypeError)
                log = captured;
        EXPECT_EQ(log.flags, 0x8011u);
        const std::string& report = log.message;
        EXPECT_EQ(report.find("Could not allocate memory: System out of memory!\n"
                              "Trying to allocate: 100B with 16 alignment. MemoryLabel: Custom\n"
                              "Allocation happend at: Line:42 in caller.cpp\n"
                              "Memory overview\n\n"),
                  0u)
            << report;
        std::size_t at = 0;
        for (const std::string& name : ListedNames())
        {
            // Searching on from the previous hit checks that the names appear in listing order.
            const std::string line = "[ " + name + " ] used: ";
            const std::size_t found = report.find(line, at);
            ASSERT_NE(found, std::string::npos) << name;
            // A second occurrence after the first would mean the name is listed twice.
            EXPECT_EQ(report.find(line, found + 1), std::string::npos) << name << " named twice";
            at = found + line.size();
        }
        // The report's own buffer is on the main thread's stack.
        EXPECT_NE(report.find("[ ALLOC_TEMP_THREAD ] used: 32768B | peak: 0B | reserved: 1048576B \n"),
                  std::string::npos);
    });
}

TEST(AllocatorSet, FailedTemporaryReallocationRetriesOnce)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kPlainCommandLine);
        // A TempAlloc block that cannot grow on the stack or in its fallback is retried once
        // under TempOverflow, which moves it if it can; a failure there is final.
        for (MemLabelId label : {kMemTempAlloc, kMemTempOverflow})
        {
            // A 64-byte block under each of the two labels.
            char* ptr = static_cast<char*>(PLX_MALLOC(label, 64));
            std::strcpy(ptr, "kept");
            // One expectation per pass of the loop, since each failed reallocation logs its own
            // error.
            EXPECT_CHILD_LOG(kLogTypeError, "Could not allocate memory");
            // kRefusedSize cannot be served, so the reallocation returns null.
            EXPECT_EQ(PLX_REALLOC(label, ptr, kRefusedSize), nullptr) << GetMemLabelName(label);
            // A failed reallocation leaves the old block and its contents in place.
            EXPECT_STREQ(ptr, "kept");
            // The block is still owned, so it is freed in the usual way.
            PLX_FREE(label, ptr);
        }
        // One report for each failed reallocation.
        EXPECT_EQ(ErrorCount(), 2);
    });
}

// Under -systemallocator, refused requests give null from malloc, realloc and nothrow new and
// bad_alloc from throwing new; each one without the ReturnNull form logs an error naming its
// label.
TEST(AllocatorSet, RefusedRequestsReturnNull)
{
    EXPECT_IN_FRESH_PROCESS({
        StartMemory(kSystemCommandLine);
        EXPECT_CHILD_LOG(kLogTypeError, "MemoryLabel: Texture");
        EXPECT_EQ(PLX_MALLOC(kMemTexture, kRefusedSize), nullptr);
        EXPECT_EQ(PLX_MALLOC_NULL(kMemTexture, kRefusedSize), nullptr);
        char* ptr = static_cast<char*>(PLX_MALLOC(kMemTexture, 32));
        EXPECT_CHILD_LOG(kLogTypeError, "MemoryLabel: Texture");
        EXPECT_EQ(PLX_REALLOC(kMemTexture, ptr, kRefusedSize), nullptr);
        PLX_FREE(kMemTexture, ptr);
        EXPECT_CHILD_LOG(kLogTypeError, "MemoryLabel: NewDelete");
        EXPECT_THROW((void)::operator new(kRefusedSize), std::bad_alloc);
        EXPECT_CHILD_LOG(kLogTypeError, "MemoryLabel: NewDelete");
        EXPECT_EQ(::operator new(kRefusedSize, std::nothrow), nullptr);
    });
}
