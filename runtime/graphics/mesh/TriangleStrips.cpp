/*
 * Counts, expands and builds triangle strips. The vector forms of Destripify size the output with
 * CountTrianglesInStrip and then fill it with the pointer form, so both must skip exactly the same
 * degenerate windows. Stripify hands a triangle list to Striper and keeps the result only when it
 * comes back as one strip.
 */
#include "runtime/graphics/mesh/TriangleStrips.h"

#include "runtime/geometry/Striper.h"

#include <stdexcept>

template <class T>
std::uint32_t CountTrianglesInStrip(const T* strip, std::uint32_t indexCount)
{
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k + 2 < indexCount; ++k)
    {
        const T a = strip[k], b = strip[k + 1], c = strip[k + 2];
        // A window counts only when its three indices all differ; e.g. strip 0 1 1 2 has windows
        // (0,1,1) and (1,1,2), both degenerate, so the count is 0.
        count += a != b && b != c && a != c;
    }
    return count;
}

template <class TIn, class TOut>
std::uint32_t Destripify(const TIn* strip, std::uint32_t indexCount, TOut* out)
{
    std::uint32_t written = 0;
    for (std::uint32_t k = 0; k + 2 < indexCount; ++k)
    {
        const TIn a = strip[k], b = strip[k + 1], c = strip[k + 2];
        if (a == b || b == c || a == c)
            continue;
        // Parity comes from the window position k, not from how many triangles were written, so
        // skipped degenerate windows still flip it; e.g. strip 0 1 2 3 gives 0 1 2, then for k = 1
        // the swapped 2 1 3.
        const bool odd = (k & 1) != 0;
        out[written++] = static_cast<TOut>(odd ? b : a);
        out[written++] = static_cast<TOut>(odd ? a : b);
        out[written++] = static_cast<TOut>(c);
    }
    return written;
}

namespace
{
template <class TIn, class TOut>
void DestripifyAppend(const TIn* strip, std::uint32_t indexCount, std::vector<TOut>& out)
{
    const std::uint32_t triangles = CountTrianglesInStrip(strip, indexCount);
    // With no triangles the vector is left untouched.
    if (triangles == 0)
        return;
    const std::size_t end = out.size();
    // Growing once to the counted size lets the pointer form write straight after the existing
    // elements, which stay as they were.
    out.resize(end + 3 * static_cast<std::size_t>(triangles));
    Destripify(strip, indexCount, out.data() + end);
}
} // namespace

void Destripify(const std::uint16_t* strip, std::uint32_t indexCount, std::vector<std::uint16_t>& out)
{
    DestripifyAppend(strip, indexCount, out);
}

void Destripify(const std::uint16_t* strip, std::uint32_t indexCount, std::vector<std::uint32_t>& out)
{
    DestripifyAppend(strip, indexCount, out);
}

void Destripify(const std::uint32_t* strip, std::uint32_t indexCount, std::vector<std::uint32_t>& out)
{
    DestripifyAppend(strip, indexCount, out);
}

template <class T>
void reserve_trimmed(std::vector<T>& vector, std::size_t n)
{
    // Requests of 2^31 elements or more throw before any allocation.
    if (n >= (std::size_t(1) << 31))
        throw std::length_error("vector::reserve");
    std::vector<T> trimmed;
    // A fresh vector is reserved and filled, then swapped in, so the original's old buffer is
    // released with the temporary.
    trimmed.reserve(n > vector.size() ? n : vector.size());
    trimmed.assign(vector.begin(), vector.end());
    vector.swap(trimmed);
}

bool Stripify(const std::uint32_t* indices, std::uint32_t indexCount, std::vector<std::uint32_t>& strip)
{
    strip.clear();
    if (indexCount == 0)
        return false;
    Striper striper;
    STRIPERCREATE create;
    // Only whole triangles are passed; one or two trailing indices are ignored.
    create.DFaces = indexCount / 3;
    create.DFaces32 = indices;
    STRIPERRESULT result;
    // Any failure, or more than one strip, returns false with strip already cleared above.
    if (!striper.Init(create) || !striper.Compute(result) || result.NbStrips != 1)
        return false;
    // The capacity is set to the strip's length before the copy, so the vector holds no spare
    // room.
    reserve_trimmed(strip, result.StripLengths[0]);
    strip.assign(result.StripRuns, result.StripRuns + result.StripLengths[0]);
    return true;
}

template std::uint32_t CountTrianglesInStrip<std::uint16_t>(const std::uint16_t*, std::uint32_t);
template std::uint32_t CountTrianglesInStrip<std::uint32_t>(const std::uint32_t*, std::uint32_t);
template std::uint32_t Destripify<std::uint32_t, std::uint32_t>(const std::uint32_t*, std::uint32_t, std::uint32_t*);
template std::uint32_t Destripify<std::uint16_t, std::uint32_t>(const std::uint16_t*, std::uint32_t, std::uint32_t*);
template std::uint32_t Destripify<std::uint16_t, std::uint16_t>(const std::uint16_t*, std::uint32_t, std::uint16_t*);
template void reserve_trimmed<std::uint32_t>(std::vector<std::uint32_t>&, std::size_t);
