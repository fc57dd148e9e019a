#include "runtime/utilities/LzmaDecompressor.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"

#include <lzma/LzmaDec.h>

namespace
{
void* LzmaDecAlloc(void*, size_t size)
{
    return PLX_MALLOC_ALIGNED(kMemFile, size, 16);
}

void LzmaDecFree(void*, void* address)
{
    if (address != nullptr)
        PLX_FREE(kMemFile, address);
}

ISzAlloc g_LzmaAllocator = {LzmaDecAlloc, LzmaDecFree};

// A caller that decodes until its output is full would wait forever on a stream that
// cannot go on.
void ReportNoProgress()
{
    ErrorString("LZMA decompression cannot make progress: the compressed data is truncated or corrupt.");
}

// The decoder state of one stream and whether its header has been read (and so its
// buffers allocated).
struct LzmaStreamState
{
    CLzmaDec decoder;
    bool headerRead;
};
}

bool LzmaDecompressor::DecompressMemory(const std::uint8_t* source, std::size_t& sourceSize,
                                        std::uint8_t* destination, std::size_t& destinationSize) const
{
    if (sourceSize < LZMA_PROPS_SIZE)
        return false;
    SizeT inSize = sourceSize - LZMA_PROPS_SIZE;
    SizeT outSize = destinationSize;
    ELzmaStatus status;
    SRes res = LzmaDecode(destination, &outSize, source + LZMA_PROPS_SIZE, &inSize, source, LZMA_PROPS_SIZE,
                          LZMA_FINISH_ANY, &status, &g_LzmaAllocator);
    if (res != SZ_OK)
        return false;
    sourceSize = inSize + LZMA_PROPS_SIZE;
    destinationSize = outSize;
    return true;
}

bool LzmaDecompressor::DecompressStreamInit(void** handle) const
{
    LzmaStreamState* state = static_cast<LzmaStreamState*>(*handle);
    if (state == nullptr)
    {
        state = static_cast<LzmaStreamState*>(PLX_MALLOC_ALIGNED(kMemFile, sizeof(LzmaStreamState), 16));
        *handle = state;
    }
    else if (state->headerRead)
    {
        // The next stream may have other properties: its first call allocates again.
        LzmaDec_Free(&state->decoder, &g_LzmaAllocator);
    }
    state->headerRead = false;
    LzmaDec_Construct(&state->decoder);
    return true;
}

void LzmaDecompressor::DecompressStreamDeinit(void* handle) const
{
    LzmaStreamState* state = static_cast<LzmaStreamState*>(handle);
    if (state == nullptr)
        return;
    if (state->headerRead)
        LzmaDec_Free(&state->decoder, &g_LzmaAllocator);
    PLX_FREE(kMemFile, state);
}

bool LzmaDecompressor::DecompressStream(void* handle, const std::uint8_t* source, std::size_t& sourceSize,
                                        std::uint8_t* destination, std::size_t& destinationSize,
                                        bool finalChunk) const
{
    LzmaStreamState* state = static_cast<LzmaStreamState*>(handle);
    if (state == nullptr)
        return false;

    std::size_t offset = 0;
    if (!state->headerRead)
    {
        if (sourceSize < LZMA_PROPS_SIZE)
            return false;
        if (LzmaDec_Allocate(&state->decoder, source, LZMA_PROPS_SIZE, &g_LzmaAllocator) != SZ_OK)
            return false;
        LzmaDec_Init(&state->decoder);
        state->headerRead = true;
        offset = LZMA_PROPS_SIZE;
    }

    const ELzmaFinishMode finishMode = finalChunk ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    const std::size_t firstByte = offset;
    std::size_t produced = 0;
    while (produced < destinationSize)
    {
        SizeT inSize = sourceSize - offset;
        SizeT outSize = destinationSize - produced;
        ELzmaStatus status;
        SRes res = LzmaDec_DecodeToBuf(&state->decoder, destination + produced, &outSize, source + offset, &inSize,
                                       finishMode, &status);
        if (res != SZ_OK)
            return false;
        produced += outSize;
        offset += inSize;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK)
            break;
        if (status == LZMA_STATUS_NEEDS_MORE_INPUT)
        {
            // More input may come in a later call, unless this is the last chunk: then a
            // call that moves nothing at all is all the caller will ever get.
            if (finalChunk && produced == 0 && offset == firstByte)
            {
                ReportNoProgress();
                return false;
            }
            break;
        }
        // A call that moves nothing would repeat forever.
        if (inSize == 0 && outSize == 0)
        {
            ReportNoProgress();
            return false;
        }
    }
    sourceSize = offset;
    destinationSize = produced;
    return true;
}
