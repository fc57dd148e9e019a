#pragma once
// LZMA data as archive tools write it, made with the LZMA SDK's encoder (compiled into the
// executables that include this: tests, seed writers, benchmarks): the 5-byte properties
// header, then the raw stream. The encoder knows the size and so usually writes no end
// mark; the decoder then stops when the output is full. Empty on failure.

#include <lzma/LzmaEnc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lzmasdk
{
inline std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& raw, bool endMark, int level = 3,
                                        std::uint32_t dictionarySize = 1 << 16)
{
    ISzAlloc alloc = {[](void*, size_t size) { return std::malloc(size); }, [](void*, void* p) { std::free(p); }};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    props.dictSize = dictionarySize;
    std::vector<std::uint8_t> out(raw.size() + raw.size() / 2 + 1024);
    SizeT propsSize = LZMA_PROPS_SIZE;
    SizeT destLen = out.size() - LZMA_PROPS_SIZE;
    if (LzmaEncode(out.data() + LZMA_PROPS_SIZE, &destLen, raw.data(), raw.size(), &props, out.data(), &propsSize,
                   endMark ? 1 : 0, nullptr, &alloc, &alloc) != SZ_OK)
        return std::vector<std::uint8_t>();
    out.resize(LZMA_PROPS_SIZE + destLen);
    return out;
}
} // namespace lzmasdk
