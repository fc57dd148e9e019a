/*
 * Implements the out-of-line parts of core::string: storage changes, assignment, growth, editing,
 * swap and concatenation. Storage takes one of three shapes, told apart by m_data and m_capacity:
 * inline (m_data null, text in m_buffer), an owned heap block, or a borrowed text (m_data set,
 * capacity 0). reallocate is the one place that moves a string between shapes. The editing
 * functions unshare a borrowed text, grow through reallocate, then write characters and the
 * terminating zero. Explicit instantiations at the end provide the char versions that the header
 * declares extern.
 */
#include "runtime/containers/String.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace core
{
namespace
{
// Blocks are aligned to 16 so that a block can be read 16 bytes at a time.
constexpr std::size_t kStringBlockAlignment = 16;
// A self-overlapping replacement stages its source on the stack up to this size.
constexpr std::size_t kMaxStackStaging = 1999;

// Compares the addresses as integers, because ordering pointers into unrelated arrays is
// unspecified in C++; the range is half-open.
template <typename TChar>
bool PointsInto(const TChar* text, const TChar* begin, const TChar* end)
{
    const std::uintptr_t t = reinterpret_cast<std::uintptr_t>(text);
    return t >= reinterpret_cast<std::uintptr_t>(begin) && t < reinterpret_cast<std::uintptr_t>(end);
}

// Allocates one character more than capacity to hold the terminating zero.
template <typename TChar>
TChar* AllocateCharacters(std::size_t capacity, MemLabelId label)
{
    return static_cast<TChar*>(malloc_internal((capacity + 1) * sizeof(TChar), kStringBlockAlignment, label,
                                               kAllocateOptionNone, __FILE__, __LINE__));
}
}

// Only valid when the string owns its block; callers check owns_block() first, and the label given
// is the one the block was allocated under.
template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::free_block() noexcept
{
    free_alloc_internal(this->m_data, this->m_label);
}

// Used by construct_from for lengths above the inline capacity; the block is exactly length + 1
// characters.
template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::construct_heap(const TChar* text, size_type length)
{
    TChar* block = AllocateCharacters<TChar>(length, this->m_label);
    std::memcpy(block, text, length * sizeof(TChar));
    block[length] = TChar(0);
    this->m_data = block;
    this->m_capacity = length;
    this->m_size = length;
}

// Overlap with the string's own text is handled in two steps: a text that starts inside the
// current characters is slid to the front in place. Any other text is moved only when the capacity
// already suffices.
template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::assign(const TChar* text, size_type length)
{
    const size_type oldSize = size();
    if (!this->is_borrowed())
    {
        TChar* current = this->storage_data();
        // A part of the own text: move it to the front, nothing allocated. The count is
        // bounded by the characters that exist from text to the end.
        if (PointsInto(text, current, current + oldSize))
        {
            // Example: "hello world" (size 11) assigned from current + 6 with length 10 gives
            // offset 6, available 5, kept 5, so the result is "world".
            const size_type offset = static_cast<size_type>(text - current);
            const size_type available = oldSize - offset;
            const size_type kept = length < available ? length : available;
            if (offset != 0)
                std::memmove(current, text, kept * sizeof(TChar));
            current[kept] = TChar(0);
            this->m_size = kept;
            return *this;
        }
        // memmove rather than memcpy, so a source that overlaps the buffer in some other way still
        // copies correctly.
        if (capacity() >= length)
        {
            if (length != 0)
                std::memmove(current, text, length * sizeof(TChar));
            current[length] = TChar(0);
            this->m_size = length;
            return *this;
        }
        // A borrowed string skips this whole branch, so its text is never freed and never written.
        if (this->owns_block())
            free_block();
    }
    // New storage of exactly the length; a borrowed text is left alone.
    if (length >= TStorage::kMinHeapCapacity)
    {
        // Lengths below kMinHeapCapacity fit inline, so m_data is set to null and storage_data()
        // then yields the inline buffer.
        this->m_data = AllocateCharacters<TChar>(length, this->m_label);
        this->m_capacity = length;
    }
    else
    {
        this->m_data = nullptr;
    }
    TChar* p = this->storage_data();
    if (length != 0)
        std::memcpy(p, text, length * sizeof(TChar));
    p[length] = TChar(0);
    this->m_size = length;
    return *this;
}

// Keeps this string's label in both paths.
template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::assign(const basic_string& other)
{
    if (this == &other)
        return *this;
    if (other.is_borrowed())
    {
        if (this->owns_block())
            free_block();
        // Shares the borrowed pointer; capacity 0 keeps this string marked as borrowed.
        this->m_data = other.m_data;
        this->m_capacity = 0;
        this->m_size = other.m_size;
        return *this;
    }
    return assign(other.data(), other.size());
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::assign_borrowed(const TChar* text)
{
    if (this->owns_block())
        free_block();
    // Resetting first means a null text leaves an empty inline string.
    this->reset_inline();
    if (text != nullptr)
    {
        this->m_data = const_cast<TChar*>(text);
        this->m_capacity = 0;
        this->m_size = text_length(text);
    }
    return *this;
}

template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::reallocate(size_type n)
{
    const size_type n0 = size();
    // In builds where the assert does not stop execution, n is raised to the size so no characters
    // are lost.
    AssertMsg(n >= n0, "core::string::reallocate below the size");
    if (n < n0)
        n = n0;

    if (this->is_inline())
    {
        // A small request on an inline string needs nothing: the inline buffer already holds it.
        if (n < TStorage::kMinHeapCapacity)
            return;
        TChar* block = AllocateCharacters<TChar>(n, this->m_label);
        // Copies n0 + 1 characters so the terminating zero comes along.
        std::memcpy(block, this->m_buffer, (n0 + 1) * sizeof(TChar));
        this->m_data = block;
        this->m_capacity = n;
        return;
    }

    TChar* old = this->m_data;
    if (this->owns_block())
    {
        if (n >= TStorage::kMinHeapCapacity)
        {
            this->m_data = static_cast<TChar*>(realloc_internal(old, (n + 1) * sizeof(TChar), kStringBlockAlignment,
                                                                this->m_label, kAllocateOptionNone, __FILE__,
                                                                __LINE__));
            this->m_capacity = n;
        }
        else
        {
            // Shrinking below the heap threshold moves the text and its zero back inline before
            // the old block is freed.
            std::memcpy(this->m_buffer, old, (n0 + 1) * sizeof(TChar));
            this->m_data = nullptr;
            free_alloc_internal(old, this->m_label);
        }
        return;
    }

    // Borrowed: copy the text, never free it.
    if (n >= TStorage::kMinHeapCapacity)
    {
        TChar* block = AllocateCharacters<TChar>(n, this->m_label);
        // The zero is written separately rather than copied, so the new storage is terminated
        // without relying on the borrowed text.
        std::memcpy(block, old, n0 * sizeof(TChar));
        block[n0] = TChar(0);
        this->m_data = block;
        this->m_capacity = n;
    }
    else
    {
        this->m_data = nullptr;
        std::memcpy(this->m_buffer, old, n0 * sizeof(TChar));
        this->m_buffer[n0] = TChar(0);
    }
}

template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::unshare()
{
    // Reallocating at the current size gives a borrowed string storage of its own and leaves
    // inline or owned storage as it is.
    reallocate(size());
}

template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::resize(size_type n)
{
    // A borrowed string always takes its own copy first, also when the size stays:
    // the terminating zero and the caller's characters must never reach borrowed text.
    if (this->is_borrowed())
        reallocate(n > size() ? n : size());
    else if (capacity() < n)
        reallocate(n);
    TChar* p = this->storage_data();
    p[n] = TChar(0);
    this->m_size = n;
}

// Reached from push_back when the capacity is short; grows by exactly one character, so repeated
// push_back past capacity reallocates each time.
template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::push_back_slow(TChar c)
{
    const size_type n = size();
    if (capacity() < n + 1)
        reallocate(n + 1);
    TChar* p = this->storage_data();
    p[n] = c;
    p[n + 1] = TChar(0);
    this->m_size = n + 1;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::append_slow(const TChar* text, size_type k)
{
    // Appending nothing changes nothing; a borrowed text in particular stays unwritten.
    if (k == 0)
        return *this;
    const size_type n = size();
    const size_type needed = n + k;
    const size_type cap = capacity();
    if (cap < needed)
    {
        // If text lies in the current characters, its offset is kept so it can be found again
        // after reallocate moves or frees the storage. This also covers a borrowed string
        // appending from its own text.
        const TChar* old = this->storage_data();
        const bool inside = PointsInto(text, old, old + n);
        const size_type offset = inside ? static_cast<size_type>(text - old) : 0;
        // Example: capacity 15, size 15, k 3 gives needed 18 and 2 * 15 = 30, so the capacity
        // becomes 30.
        reallocate(2 * cap > needed ? 2 * cap : needed);
        if (inside)
            text = this->storage_data() + offset;
    }
    TChar* p = this->storage_data();
    std::memcpy(p + n, text, k * sizeof(TChar));
    p[needed] = TChar(0);
    this->m_size = needed;
    return *this;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::append(size_type count, TChar c)
{
    if (count == 0)
        return *this;
    const size_type n = size();
    const size_type needed = n + count;
    const size_type cap = capacity();
    if (cap < needed)
        reallocate(2 * cap > needed ? 2 * cap : needed);
    TChar* p = this->storage_data();
    fill(p + n, count, c);
    p[needed] = TChar(0);
    this->m_size = needed;
    return *this;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::insert(size_type position, size_type count, TChar c)
{
    // Unsharing comes before anything else, so even a zero count or a clamped position never
    // touches borrowed text.
    if (this->is_borrowed())
        reallocate(size());
    const size_type n = size();
    AssertMsg(position <= n, "core::string::insert position beyond the end");
    if (position > n)
        position = n;
    if (count == 0)
        return *this;
    const size_type needed = n + count;
    const size_type cap = capacity();
    if (cap < needed)
        reallocate(2 * cap > needed ? 2 * cap : needed);
    TChar* p = this->storage_data();
    // Shifts the tail right by count before filling. Example: "abc" with insert(1, 2, 'x') moves
    // "bc" to index 3 and gives "axxbc".
    std::memmove(p + position + count, p + position, (n - position) * sizeof(TChar));
    fill(p + position, count, c);
    p[needed] = TChar(0);
    this->m_size = needed;
    return *this;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage>& basic_string<TChar, TStorage>::replace(size_type position, size_type count,
                                                                     const TChar* text, size_type length)
{
    // Unsharing first keeps every later write in storage the string owns.
    if (this->is_borrowed())
        reallocate(size());

    const size_type n = size();
    AssertMsg(position <= n, "core::string::replace position beyond the end");
    if (position > n)
        position = n;
    if (count > n - position)
        count = n - position;
    // Characters after the replaced span, which must move to position + length.
    const size_type tail = n - position - count;

    // A source inside the own characters (the terminating zero included) is staged
    // first: the moves below would overwrite it.
    TChar stackStaging[kMaxStackStaging / sizeof(TChar) + 1];
    TChar* heapStaging = nullptr;
    TChar* current = this->storage_data();
    // The range includes the terminating zero, so a source that starts exactly at it is staged as
    // well.
    if (text != nullptr && length != 0 && PointsInto(text, current, current + n + 1))
    {
        TChar* staging = stackStaging;
        if (length * sizeof(TChar) > kMaxStackStaging)
        {
            // Sources longer than the stack area are staged in a temporary heap block, freed at
            // the end.
            heapStaging = static_cast<TChar*>(malloc_internal(length * sizeof(TChar), 1, kMemTempAlloc,
                                                              kAllocateOptionNone, __FILE__, __LINE__));
            staging = heapStaging;
        }
        std::memcpy(staging, text, length * sizeof(TChar));
        text = staging;
    }

    // When shrinking, the tail moves left before any reallocation; the new size is smaller, so no
    // reallocation follows.
    if (count > length)
        std::memmove(current + position + length, current + position + count, tail * sizeof(TChar));

    const size_type newSize = n + length - count;
    const size_type cap = capacity();
    if (cap < newSize)
    {
        reallocate(2 * cap > newSize ? 2 * cap : newSize);
        current = this->storage_data();
    }
    this->m_size = newSize;
    current[newSize] = TChar(0);

    // When growing, the tail moves right only after reallocation has made room. Example: "abcdef"
    // with replace(1, 2, "XYZW", 4) gives tail 3 and newSize 8; "def" moves to index 5, and the
    // result is "aXYZWdef".
    if (count < length)
        std::memmove(current + position + length, current + position + count, tail * sizeof(TChar));
    if (text != nullptr && length != 0)
        std::memcpy(current + position, text, length * sizeof(TChar));

    if (heapStaging != nullptr)
        free_alloc_internal(heapStaging, kMemTempAlloc);
    return *this;
}

template <typename TChar, typename TStorage>
void basic_string<TChar, TStorage>::swap(basic_string& other)
{
    if (this == &other)
        return;
    // Direct exchange needs non-null m_data on both sides, because an inline text lives inside the
    // object and cannot trade places by pointer. A shared label is needed because each block must
    // stay under the label it was allocated with.
    if (this->m_label == other.m_label && this->m_data != nullptr && other.m_data != nullptr)
    {
        TChar* data = this->m_data;
        const std::uint64_t cap = this->m_capacity;
        const std::uint64_t size = this->m_size;
        this->m_data = other.m_data;
        this->m_capacity = other.m_capacity;
        this->m_size = other.m_size;
        other.m_data = data;
        other.m_capacity = cap;
        other.m_size = size;
        return;
    }
    // Copy assignments keep each string's label, so the texts trade places while the labels stay;
    // a borrowed text is borrowed again, not copied.
    basic_string temporary(kMemTempAlloc);
    temporary = *this;
    *this = other;
    other = temporary;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const basic_string<TChar, TStorage>& a, const TChar* b)
{
    const std::size_t bLength = b == nullptr ? 0 : std::char_traits<TChar>::length(b);
    basic_string<TChar, TStorage> result(a.get_memory_label());
    // Reserving the full length first means neither append has to reallocate.
    result.reserve(a.size() + bLength);
    result.append(a.data(), a.size());
    result.append(b, bLength);
    return result;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const TChar* a, const basic_string<TChar, TStorage>& b)
{
    const std::size_t aLength = a == nullptr ? 0 : std::char_traits<TChar>::length(a);
    basic_string<TChar, TStorage> result(b.get_memory_label());
    result.reserve(aLength + b.size());
    result.append(a, aLength);
    result.append(b.data(), b.size());
    return result;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const basic_string<TChar, TStorage>& a,
                                        const basic_string<TChar, TStorage>& b)
{
    basic_string<TChar, TStorage> result(a.get_memory_label());
    result.reserve(a.size() + b.size());
    result.append(a.data(), a.size());
    result.append(b.data(), b.size());
    return result;
}

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const basic_string<TChar, TStorage>& a, TChar b)
{
    basic_string<TChar, TStorage> result(a.get_memory_label());
    result.reserve(a.size() + 1);
    result.append(a.data(), a.size());
    result.push_back(b);
    return result;
}

template <typename TChar, typename TStorage>
void PrintTo(const basic_string<TChar, TStorage>& s, std::ostream* os)
{
    *os << '"';
    // Writes exactly size() characters, so zero bytes inside the text are printed rather than
    // ending it.
    os->write(s.data(), static_cast<std::streamsize>(s.size()));
    *os << '"';
}

// These instantiations provide the char definitions that the header's extern template declarations
// refer to.
template class basic_string<char>;
template string operator+(const string&, const char*);
template string operator+(const char*, const string&);
template string operator+(const string&, const string&);
template string operator+(const string&, char);
template void PrintTo(const string&, std::ostream*);
}
