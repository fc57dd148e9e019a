/*
 * Manages one caller-supplied region as a chain of physically adjacent blocks, and finds a fitting
 * free block through two bitmap levels: a first level per power of two and 32 second-level lists
 * inside each. The control structure sits at the region's start, followed by the blocks and ending
 * in a zero-sized used sentinel. Allocation maps a size to a list at or above the one it needs,
 * takes that list's head and splits off the excess as a new free block. Freeing merges the block
 * with free neighbours before listing it. Each size word carries the block's own free bit and its
 * predecessor's, and a free block's last 8 bytes hold the next block's back pointer.
 */
#include "runtime/allocator/Tlsf.h"

#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/logging/LogAssert.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// Payload sizes are multiples of 8, which leaves the size word's low bits for the two flags.
constexpr int kAlignSizeLog2 = 3;
constexpr std::size_t kAlignSize = std::size_t(1) << kAlignSizeLog2;
constexpr int kSlIndexCountLog2 = 5;
constexpr int kSlIndexCount = 1 << kSlIndexCountLog2;
constexpr int kFlIndexMax = 32;
// Sizes below 1 << 8 = 256 share first level 0, split into 32 lists of 8 bytes each; every higher
// power of two gets its own level, 25 levels in all up to 2^32.
constexpr int kFlIndexShift = kSlIndexCountLog2 + kAlignSizeLog2;
constexpr int kFlIndexCount = kFlIndexMax - kFlIndexShift + 1;
constexpr std::size_t kSmallBlockSize = std::size_t(1) << kFlIndexShift;

// A block header. prevPhys is valid only while the previous block is free (it lives in
// that block's last 8 bytes); nextFree and prevFree only while this block is free.
struct BlockHeader
{
    BlockHeader* prevPhys;
    std::size_t size; // bit 0: this block is free; bit 1: the previous block is free
    // These links lie in the payload, so a used block's only overhead is its size word.
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

constexpr std::size_t kFreeBit = 1;
constexpr std::size_t kPrevFreeBit = 2;
constexpr std::size_t kBlockHeaderOverhead = sizeof(std::size_t);
// 16: the payload starts right after the size word, and BlockFromPtr subtracts this to get back to
// the header.
constexpr std::size_t kBlockStartOffset = offsetof(BlockHeader, size) + sizeof(std::size_t);
// 24: a free payload must hold nextFree, prevFree and the 8 bytes that act as the next block's
// prevPhys.
constexpr std::size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr std::size_t kBlockSizeMax = std::size_t(1) << kFlIndexMax;

struct Control
{
    // Empty lists point at this block instead of null, so linking and unlinking need no null
    // checks.
    BlockHeader blockNull; // the end of every free list
    // Bit fl is set while slBitmap[fl] is nonzero, and bit sl of slBitmap[fl] is set while
    // blocks[fl][sl] holds a block.
    unsigned int flBitmap;
    unsigned int slBitmap[kFlIndexCount];
    BlockHeader* blocks[kFlIndexCount][kSlIndexCount];
};

// The first block's size word and the sentinel's size word; the rest of those headers overlaps the
// control structure or the last block.
constexpr std::size_t kPoolOverhead = 2 * kBlockHeaderOverhead;
static_assert(kFlIndexCount == 25, "25 first levels");
static_assert(kBlockSizeMin == 24, "minimum block of 24 bytes");
// Worked: 32 (blockNull) + 4 + 100 + 6400 (25 × 32 pointers) = 6536, plus 16 gives 6552.
static_assert(sizeof(Control) + kPoolOverhead == 6552, "6552 bytes of control structure per pool");

int Ffs(unsigned int word)
{
    // Lowest set bit, undefined for 0; SearchSuitableBlock calls it only with a map it found
    // nonzero or one whose first-level bit is set.
    return __builtin_ctz(word);
}
int Fls(std::size_t size)
{
    // Highest set bit, e.g. Fls(1000) = 9; the mapping calls it only with sizes of at least 256.
    return 63 - __builtin_clzll(size);
}

// The size word may be read by another thread asking a block's size while the owner
// changes the neighbour bits; relaxed atomics keep that well defined at no cost.
std::size_t LoadSizeWord(const BlockHeader* b)
{
    return __atomic_load_n(&b->size, __ATOMIC_RELAXED);
}
void StoreSizeWord(BlockHeader* b, std::size_t v)
{
    __atomic_store_n(&b->size, v, __ATOMIC_RELAXED);
}

std::size_t BlockSize(const BlockHeader* b)
{
    return LoadSizeWord(b) & ~(kFreeBit | kPrevFreeBit);
}
// Keeps the flags, so size must have its low two bits clear.
void BlockSetSize(BlockHeader* b, std::size_t size)
{
    StoreSizeWord(b, size | (LoadSizeWord(b) & (kFreeBit | kPrevFreeBit)));
}
bool BlockIsLast(const BlockHeader* b)
{
    // Only the end sentinel has size 0.
    return BlockSize(b) == 0;
}
bool BlockIsFree(const BlockHeader* b)
{
    return (LoadSizeWord(b) & kFreeBit) != 0;
}
void BlockSetFree(BlockHeader* b)
{
    StoreSizeWord(b, LoadSizeWord(b) | kFreeBit);
}
void BlockSetUsed(BlockHeader* b)
{
    StoreSizeWord(b, LoadSizeWord(b) & ~kFreeBit);
}
bool BlockIsPrevFree(const BlockHeader* b)
{
    return (LoadSizeWord(b) & kPrevFreeBit) != 0;
}
void BlockSetPrevFree(BlockHeader* b)
{
    StoreSizeWord(b, LoadSizeWord(b) | kPrevFreeBit);
}
void BlockSetPrevUsed(BlockHeader* b)
{
    StoreSizeWord(b, LoadSizeWord(b) & ~kPrevFreeBit);
}

BlockHeader* BlockFromPtr(const void* ptr)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - kBlockStartOffset);
}
void* BlockToPtr(const BlockHeader* b)
{
    return const_cast<char*>(reinterpret_cast<const char*>(b)) + kBlockStartOffset;
}
BlockHeader* OffsetToBlock(const void* ptr, std::ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) + offset);
}
BlockHeader* BlockNext(const BlockHeader* b)
{
    // Worked: a block at b with size 40 gives next at b + 16 + 40 - 8 = b + 48, whose prevPhys
    // overlays the last 8 bytes of b's payload.
    return OffsetToBlock(BlockToPtr(b), static_cast<std::ptrdiff_t>(BlockSize(b) - kBlockHeaderOverhead));
}
BlockHeader* BlockLinkNext(BlockHeader* b)
{
    BlockHeader* next = BlockNext(b);
    // Written into b's own payload, so this is done only while b is free.
    next->prevPhys = b;
    return next;
}
void BlockMarkAsFree(BlockHeader* b)
{
    // BlockMergePrev relies on both the prev-free bit and prevPhys set here.
    BlockHeader* next = BlockLinkNext(b);
    BlockSetPrevFree(next);
    BlockSetFree(b);
}
void BlockMarkAsUsed(BlockHeader* b)
{
    // The next block's prevPhys becomes ordinary payload of b again.
    BlockHeader* next = BlockNext(b);
    BlockSetPrevUsed(next);
    BlockSetUsed(b);
}

std::size_t AlignUp(std::size_t x, std::size_t align)
{
    return (x + (align - 1)) & ~(align - 1);
}
std::size_t AlignDown(std::size_t x, std::size_t align)
{
    return x - (x & (align - 1));
}
char* AlignPtr(const void* ptr, std::size_t align)
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(ptr);
    return reinterpret_cast<char*>((p + (align - 1)) & ~(align - 1));
}

// 0 for requests that cannot be served (0 bytes, or at least the maximum block).
std::size_t AdjustRequestSize(std::size_t size, std::size_t align)
{
    // Worked: size 1 aligns to 8 and is raised to the 24-byte minimum; size 100 becomes 104.
    if (size == 0 || size >= kBlockSizeMax)
        return 0;
    const std::size_t aligned = AlignUp(size, align);
    if (aligned >= kBlockSizeMax)
        return 0;
    return aligned > kBlockSizeMin ? aligned : kBlockSizeMin;
}

// Blocks are kept 16-byte aligned: every used block's size is 8 more than a multiple of
// 16, so with its 8-byte header the next block starts 16-byte aligned too. The engine asks
// for 16-byte alignment throughout; this way such a request takes the first block that
// fits instead of one large enough for an alignment gap, and leaves no gap behind.
constexpr std::size_t kNaturalAlign = 16;
std::size_t KeepNextAligned(std::size_t adjust)
{
    // Worked: 32 becomes 40, while 24 (16 + 8) stays 24.
    return adjust != 0 && (adjust & (kNaturalAlign - 1)) == 0 ? adjust + kAlignSize : adjust;
}

void MappingInsert(std::size_t size, int* fli, int* sli)
{
    int fl, sl;
    if (size < kSmallBlockSize)
    {
        fl = 0;
        // Worked: size 24 maps to list [0][3], and each small list covers one 8-byte step.
        sl = static_cast<int>(size) / static_cast<int>(kSmallBlockSize / kSlIndexCount);
    }
    else
    {
        fl = Fls(size);
        // Drops the leading bit to keep the 5 bits below it; worked: for size 1000, Fls is 9,
        // (1000 >> 4) ^ 32 = 30 and fl is 9 - 7 = 2, so list [2][30] holds sizes 992-1007.
        sl = static_cast<int>(size >> (fl - kSlIndexCountLog2)) ^ (1 << kSlIndexCountLog2);
        fl -= kFlIndexShift - 1;
    }
    *fli = fl;
    *sli = sl;
}

// Rounds up to the next list so that any block found there is large enough.
void MappingSearch(std::size_t size, int* fli, int* sli)
{
    if (size >= kSmallBlockSize)
        size += (std::size_t(1) << (Fls(size) - kSlIndexCountLog2)) - 1;
    MappingInsert(size, fli, sli);
}

BlockHeader* SearchSuitableBlock(Control* control, int* fli, int* sli)
{
    int fl = *fli;
    int sl = *sli;
    // Lists at or after sl on the same first level.
    unsigned int slMap = control->slBitmap[fl] & (~0u << sl);
    if (slMap == 0)
    {
        // Looks at higher first levels that have any list; the guard keeps the shift below 32,
        // where it would be undefined.
        const unsigned int flMap = fl + 1 < 32 ? control->flBitmap & (~0u << (fl + 1)) : 0u;
        if (flMap == 0)
            return nullptr;
        fl = Ffs(flMap);
        *fli = fl;
        // A set first-level bit means this second-level map is nonzero, so Ffs below finds a bit.
        slMap = control->slBitmap[fl];
    }
    sl = Ffs(slMap);
    *sli = sl;
    // fl and sl are passed back so the caller unlinks from the list that was actually searched.
    return control->blocks[fl][sl];
}

void RemoveFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    // Either neighbour may be blockNull, whose links take these writes.
    next->prevFree = prev;
    prev->nextFree = next;
    // Only a list's head is stored, and clearing the bits when the list empties keeps the bitmaps
    // in step with the lists.
    if (control->blocks[fl][sl] == block)
    {
        control->blocks[fl][sl] = next;
        if (next == &control->blockNull)
        {
            control->slBitmap[fl] &= ~(1u << sl);
            if (control->slBitmap[fl] == 0)
                control->flBitmap &= ~(1u << fl);
        }
    }
}

void InsertFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* current = control->blocks[fl][sl];
    block->nextFree = current;
    // New blocks go at the head, so prevFree is blockNull.
    block->prevFree = &control->blockNull;
    current->prevFree = block;
    control->blocks[fl][sl] = block;
    control->flBitmap |= 1u << fl;
    control->slBitmap[fl] |= 1u << sl;
}

void BlockRemove(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), &fl, &sl);
    RemoveFreeBlock(control, block, fl, sl);
}

void BlockInsert(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), &fl, &sl);
    InsertFreeBlock(control, block, fl, sl);
}

bool BlockCanSplit(const BlockHeader* block, std::size_t size)
{
    // The remainder must be a whole free block: size + 8-byte header + 24-byte minimum = size +
    // 32; worked: a 100-byte block splits for 40 and leaves 52.
    return BlockSize(block) >= sizeof(BlockHeader) + size;
}

BlockHeader* BlockSplit(BlockHeader* block, std::size_t size)
{
    // The new header starts 8 bytes before the end of the first size payload bytes, so its
    // prevPhys overlaps them.
    BlockHeader* remaining = OffsetToBlock(BlockToPtr(block), static_cast<std::ptrdiff_t>(size - kBlockHeaderOverhead));
    const std::size_t remainSize = BlockSize(block) - (size + kBlockHeaderOverhead);
    // Clears the flag bits that the old payload may hold before the size is set.
    StoreSizeWord(remaining, 0);
    BlockSetSize(remaining, remainSize);
    BlockSetSize(block, size);
    // Also points the following block back at the remainder and sets its prev-free bit.
    BlockMarkAsFree(remaining);
    return remaining;
}

BlockHeader* BlockAbsorb(BlockHeader* prev, BlockHeader* block)
{
    // Adds to the raw word so prev keeps its flags; block's 8-byte header becomes part of the
    // payload.
    StoreSizeWord(prev, LoadSizeWord(prev) + BlockSize(block) + kBlockHeaderOverhead);
    // The block after the merged one must point back at prev.
    BlockLinkNext(prev);
    return prev;
}

BlockHeader* BlockMergePrev(Control* control, BlockHeader* block)
{
    if (BlockIsPrevFree(block))
    {
        // prevPhys is valid here because the prev-free bit is set.
        BlockHeader* prev = block->prevPhys;
        BlockRemove(control, prev);
        block = BlockAbsorb(prev, block);
    }
    return block;
}

BlockHeader* BlockMergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    if (BlockIsFree(next))
    {
        BlockRemove(control, next);
        block = BlockAbsorb(block, next);
    }
    return block;
}

void BlockTrimFree(Control* control, BlockHeader* block, std::size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        // block is still free at this point, so the remainder is marked prev-free;
        // BlockPrepareUsed clears that bit when it marks block used.
        BlockLinkNext(block);
        BlockSetPrevFree(remaining);
        BlockInsert(control, remaining);
    }
}

void BlockTrimUsed(Control* control, BlockHeader* block, std::size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        // block stays used, so the remainder is not prev-free, and it is merged with a free
        // successor so that two free blocks do not stay side by side.
        BlockSetPrevUsed(remaining);
        remaining = BlockMergeNext(control, remaining);
        BlockInsert(control, remaining);
    }
}

BlockHeader* BlockTrimFreeLeading(Control* control, BlockHeader* block, std::size_t size)
{
    BlockHeader* remaining = block;
    if (BlockCanSplit(block, size))
    {
        // Splitting at gap - 8 puts the remainder's header at ptr + gap - 16 and its payload
        // exactly gap bytes after block's.
        remaining = BlockSplit(block, size - kBlockHeaderOverhead);
        BlockSetPrevFree(remaining);
        BlockLinkNext(block);
        // The leading piece goes back to the free lists, and the aligned remainder becomes the
        // allocation.
        BlockInsert(control, block);
    }
    return remaining;
}

BlockHeader* BlockLocateFree(Control* control, std::size_t size)
{
    if (size == 0)
        return nullptr;
    int fl = 0, sl = 0;
    MappingSearch(size, &fl, &sl);
    // Sizes beyond the 25 first levels cannot be served.
    if (fl >= kFlIndexCount)
        return nullptr;
    BlockHeader* block = SearchSuitableBlock(control, &fl, &sl);
    if (block == nullptr || block == &control->blockNull)
        return nullptr;
    RemoveFreeBlock(control, block, fl, sl);
    return block;
}

// A free block of at least size bytes, searched from the list of request: the caller's
// size before KeepNextAligned, so a request rounded to a list boundary finds the blocks of
// its own list (whose sizes, all 8 more than a multiple of 16, hold the bumped size).
BlockHeader* BlockLocateFit(Control* control, std::size_t request, std::size_t size)
{
    BlockHeader* block = BlockLocateFree(control, request);
    if (block == nullptr || BlockSize(block) >= size)
        return block;
    // The block from the request's list can fall short of the bumped size, so it is listed again
    // and the search restarts from size.
    BlockInsert(control, block);
    return BlockLocateFree(control, size);
}

void* BlockPrepareUsed(Control* control, BlockHeader* block, std::size_t size)
{
    if (block == nullptr)
        return nullptr;
    // Trimming before marking used links the remainder while block is still free; BlockMarkAsUsed
    // then clears the remainder's prev-free bit.
    BlockTrimFree(control, block, size);
    BlockMarkAsUsed(block);
    return BlockToPtr(block);
}

void ControlConstruct(Control* control)
{
    // Self-linked, so a list whose head is blockNull is empty.
    control->blockNull.nextFree = &control->blockNull;
    control->blockNull.prevFree = &control->blockNull;
    control->blockNull.prevPhys = nullptr;
    control->blockNull.size = 0;
    control->flBitmap = 0;
    for (int i = 0; i < kFlIndexCount; ++i)
    {
        control->slBitmap[i] = 0;
        for (int j = 0; j < kSlIndexCount; ++j)
            control->blocks[i][j] = &control->blockNull;
    }
}

BlockHeader* FirstBlock(Control* control)
{
    // The first header starts 8 bytes before the control structure ends, so its prevPhys overlaps
    // the last pointer of blocks; that field is read only when the prev-free bit is set, and
    // tlsf_create clears it.
    return OffsetToBlock(reinterpret_cast<char*>(control) + sizeof(Control),
                         -static_cast<std::ptrdiff_t>(kBlockHeaderOverhead));
}

void DefaultWalker(void* ptr, std::size_t size, int used, void*)
{
    std::printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", static_cast<unsigned int>(size),
                static_cast<void*>(BlockFromPtr(ptr)));
}

int Insist(bool condition, const char* what)
{
    if (condition)
        return 0;
    AssertString(what);
    return -1;
}
} // namespace

tlsf_t tlsf_create(void* mem, std::size_t bytes)
{
    // Only 8-byte alignment is required of mem.
    if ((reinterpret_cast<std::uintptr_t>(mem) % kAlignSize) != 0)
    {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", static_cast<unsigned int>(kAlignSize));
        return nullptr;
    }
    const std::size_t overhead = tlsf_overhead();
    // Worked: for 1 MB (1048576) the pool gets 1048576 - 6552 = 1042024 bytes, already a multiple
    // of 8.
    const std::size_t poolBytes = bytes > overhead ? AlignDown(bytes - overhead, kAlignSize) : 0;
    if (poolBytes < kBlockSizeMin || poolBytes > kBlockSizeMax)
    {
        std::printf("tlsf_create: Pool size must be at least %d bytes.\n", static_cast<int>(overhead + kBlockSizeMin));
        return nullptr;
    }
    Control* control = static_cast<Control*>(mem);
    ControlConstruct(control);

    // One free block spans the pool; a zero-sized used sentinel ends it.
    BlockHeader* block = FirstBlock(control);
    StoreSizeWord(block, poolBytes);
    BlockSetFree(block);
    // Nothing comes before the first block, so BlockMergePrev does not look before the pool.
    BlockSetPrevUsed(block);
    BlockInsert(control, block);
    // The sentinel follows the free block directly, with its prevPhys in that block's last 8
    // bytes.
    BlockHeader* next = BlockLinkNext(block);
    StoreSizeWord(next, 0);
    // Marked used so BlockMergeNext does not absorb it; its size 0 stops walks and the heap check.
    BlockSetUsed(next);
    BlockSetPrevFree(next);
    return control;
}

// Nothing to release, because the pool lives in the caller's memory.
void tlsf_destroy(tlsf_t) {}

void* tlsf_malloc(tlsf_t tlsf, std::size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    // request picks the list to search and adjust is what the block receives; worked: size 30
    // gives request 32 and adjust 40.
    const std::size_t request = AdjustRequestSize(size, kAlignSize);
    const std::size_t adjust = KeepNextAligned(request);
    return BlockPrepareUsed(control, BlockLocateFit(control, request, adjust), adjust);
}

void* tlsf_memalign(tlsf_t tlsf, std::size_t align, std::size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    if (align < kAlignSize)
        align = kAlignSize;
    const std::size_t request = AdjustRequestSize(size, kAlignSize);
    const std::size_t adjust = KeepNextAligned(request);
    // adjust is 0 for a 0-byte or oversized request.
    if (adjust == 0 || align >= kBlockSizeMax)
        return nullptr;

    if (align <= kNaturalAlign)
    {
        BlockHeader* block = BlockLocateFit(control, request, adjust);
        // An aligned payload, or no block at all, ends the search here; a null block makes
        // BlockPrepareUsed return null.
        if (block == nullptr || (reinterpret_cast<std::uintptr_t>(BlockToPtr(block)) & (align - 1)) == 0)
            return BlockPrepareUsed(control, block, adjust);
        // Only an area that did not start 16-byte aligned gets here.
        BlockInsert(control, block);
    }

    // Ask for enough to leave a leading free block of at least a header when the block
    // found is not aligned already.
    const std::size_t gapMinimum = sizeof(BlockHeader);
    // Room for the size, the worst alignment shift and a leading free block: adjust 40 with align
    // 64 gives 40 + 64 + 32 = 136, rounded up to 192.
    const std::size_t sizeWithGap = AdjustRequestSize(adjust + align + gapMinimum, align);
    // With align 8 every payload already fits, so no extra space is requested.
    const std::size_t alignedSize = align > kAlignSize ? sizeWithGap : adjust;

    BlockHeader* block = BlockLocateFree(control, alignedSize);
    if (block != nullptr)
    {
        char* ptr = static_cast<char*>(BlockToPtr(block));
        char* aligned = AlignPtr(ptr, align);
        std::size_t gap = static_cast<std::size_t>(aligned - ptr);
        // A gap smaller than a header cannot be split off, so the pointer moves on by at least
        // align; worked: ptr 0x1030 with align 64 gives 0x1040 and a gap of 16, so it moves by 64
        // to 0x1080, a gap of 80.
        if (gap != 0 && gap < gapMinimum)
        {
            const std::size_t gapRemain = gapMinimum - gap;
            const std::size_t offset = gapRemain > align ? gapRemain : align;
            aligned = AlignPtr(aligned + offset, align);
            gap = static_cast<std::size_t>(aligned - ptr);
        }
        // The leading free piece returns to the lists, and BlockPrepareUsed trims the tail of the
        // aligned remainder.
        if (gap != 0)
            block = BlockTrimFreeLeading(control, block, gap);
    }
    return BlockPrepareUsed(control, block, adjust);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (ptr == nullptr)
        return;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockFromPtr(ptr);
    // Sets the next block's prev-free bit and back pointer, which the merges below read.
    BlockMarkAsFree(block);
    // Merging on both sides keeps free blocks from lying next to each other.
    block = BlockMergePrev(control, block);
    block = BlockMergeNext(control, block);
    BlockInsert(control, block);
}

void* tlsf_realloc_align(tlsf_t tlsf, void* ptr, std::size_t align, std::size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    // A pointer with size 0 is freed and null is returned.
    if (ptr != nullptr && size == 0)
    {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (ptr == nullptr)
        return tlsf_memalign(tlsf, align, size);

    BlockHeader* block = BlockFromPtr(ptr);
    BlockHeader* next = BlockNext(block);
    const std::size_t currentSize = BlockSize(block);
    // The size block would have after absorbing next, including next's header.
    const std::size_t combined = currentSize + BlockSize(next) + kBlockHeaderOverhead;
    const std::size_t adjust = KeepNextAligned(AdjustRequestSize(size, kAlignSize));
    if (adjust == 0)
        return nullptr;

    const bool aligned = align == 0 || (reinterpret_cast<std::uintptr_t>(ptr) & (align - 1)) == 0;
    // Moves the block when the pointer misses the alignment, or when growing needs more than the
    // block and a free successor together provide.
    if (!aligned || (adjust > currentSize && (!BlockIsFree(next) || adjust > combined)))
    {
        void* p = tlsf_memalign(tlsf, align, size);
        if (p != nullptr)
        {
            // Copies the smaller of the old capacity and the new size; the old block is freed only
            // once the new one exists, so on failure ptr stays valid.
            memorypoisoning::CopyBlockContents(p, ptr, currentSize < size ? currentSize : size);
            tlsf_free(tlsf, ptr);
        }
        return p;
    }
    if (adjust > currentSize)
    {
        // Grows in place by absorbing the free successor, then BlockMarkAsUsed clears the
        // prev-free bit that the absorbed block left on the new successor.
        BlockMergeNext(control, block);
        BlockMarkAsUsed(block);
    }
    // Returns the excess beyond adjust to the free lists, whether after a shrink or after growing
    // by absorption, when the split rule allows.
    BlockTrimUsed(control, block, adjust);
    return ptr;
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, std::size_t size)
{
    // Every payload is 8-aligned, so this realloc moves a block only for lack of room.
    return tlsf_realloc_align(tlsf, ptr, kAlignSize, size);
}

std::size_t tlsf_block_size(void* ptr)
{
    // The block's payload capacity, which can exceed the size that was asked for.
    return ptr != nullptr ? BlockSize(BlockFromPtr(ptr)) : 0;
}

std::size_t tlsf_overhead()
{
    // 6552 bytes of the memory given to tlsf_create that no block can use.
    return sizeof(Control) + kPoolOverhead;
}

std::size_t tlsf_alloc_overhead()
{
    // The 8-byte size word that each used block costs.
    return kBlockHeaderOverhead;
}

int tlsf_check_heap(tlsf_t tlsf)
{
    Control* control = static_cast<Control*>(tlsf);
    // Each failed check adds -1, so 0 means consistent and -n counts the failures.
    int status = 0;
    for (int i = 0; i < kFlIndexCount; ++i)
    {
        for (int j = 0; j < kSlIndexCount; ++j)
        {
            const unsigned int flMap = control->flBitmap & (1u << i);
            const unsigned int slList = control->slBitmap[i];
            const unsigned int slMap = slList & (1u << j);
            const BlockHeader* block = control->blocks[i][j];
            // A clear first-level bit requires every second-level bit on that level to be clear.
            if (flMap == 0)
                status += Insist(slMap == 0, "tlsf_check_heap: second-level map must be null");
            if (slMap == 0)
            {
                status += Insist(block == &control->blockNull, "tlsf_check_heap: block list must be null");
                continue;
            }
            status += Insist(slList != 0, "tlsf_check_heap: no free blocks in second-level map");
            status += Insist(block != &control->blockNull, "tlsf_check_heap: block should not be null");
            while (block != &control->blockNull)
            {
                int fli, sli;
                status += Insist(BlockIsFree(block), "tlsf_check_heap: block should be free");
                // A listed free block must have used neighbours, and its successor must know that
                // it is free.
                status += Insist(!BlockIsPrevFree(block), "tlsf_check_heap: blocks should have coalesced");
                status += Insist(!BlockIsFree(BlockNext(block)), "tlsf_check_heap: blocks should have coalesced");
                status += Insist(BlockIsPrevFree(BlockNext(block)), "tlsf_check_heap: block should be free");
                status += Insist(BlockSize(block) >= kBlockSizeMin, "tlsf_check_heap: block not minimum size");
                MappingInsert(BlockSize(block), &fli, &sli);
                // Each block must sit in the list its size maps to.
                status += Insist(fli == i && sli == j, "tlsf_check_heap: block size indexed in wrong list");
                block = block->nextFree;
            }
        }
    }

    // The physical chain: every block's previous-free bit matches its neighbour.
    bool previousFree = false;
    BlockHeader* block = FirstBlock(control);
    // Stops at the zero-sized sentinel, whose prev-free bit is checked after the loop.
    for (; !BlockIsLast(block); block = BlockNext(block))
    {
        status += Insist(BlockIsPrevFree(block) == previousFree, "tlsf_check_heap: prev status incorrect");
        previousFree = BlockIsFree(block);
    }
    status += Insist(BlockIsPrevFree(block) == previousFree, "tlsf_check_heap: prev status incorrect");
    return status;
}

void tlsf_walk_heap(tlsf_t tlsf, tlsf_walker walker, void* user)
{
    // Without a walker, each block is printed with its address, state, size and header.
    if (walker == nullptr)
        walker = DefaultWalker;
    Control* control = static_cast<Control*>(tlsf);
    // Visits blocks in address order from the first block up to the sentinel; used is 1 for a used
    // block.
    for (BlockHeader* block = FirstBlock(control); block != nullptr && !BlockIsLast(block); block = BlockNext(block))
        walker(BlockToPtr(block), BlockSize(block), !BlockIsFree(block), user);
}
