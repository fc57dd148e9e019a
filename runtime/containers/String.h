#pragma once
// core::string, the byte string of the whole engine (UTF-8 by convention).
//
// Why not the standard string: every heap block of the engine carries a memory label,
// so a string carries one too (fixed at construction; assignment, swap and growth keep
// it). Texts of up to 15 characters live inline without allocating, and a string may
// borrow a long-lived constant text (profiler marker names, static names) without
// copying it: a borrowed text is never written; every operation that would change or
// place characters gives the string storage of its own first. Non-const access to the
// characters (data(), operator[], begin()) counts as such an operation, so code that
// only reads a borrowed string reads through c_str() or a const reference.
//
// Growth: assign, resize, reserve and push_back allocate exactly what is needed;
// appending several characters and replace grow to the larger of twice the capacity
// and the size needed, so repeated appending is amortised. clear() releases the block.
//
// A string is a plain value owned by one thread at a time. A borrowed text must stay
// unchanged and alive while any string borrows it.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/StringStorageDefault.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string_view>

namespace core
{
// Selects the borrowing constructor: core::string name(core::kStringBorrow, "Text", label).
struct StringBorrowTag
{
    explicit StringBorrowTag() = default;
};
inline constexpr StringBorrowTag kStringBorrow{};

template <typename TChar, typename TStorage = StringStorageDefault<TChar>>
class basic_string : protected TStorage
{
public:
    typedef TChar value_type;
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;
    typedef TChar& reference;
    typedef const TChar& const_reference;
    typedef TChar* pointer;
    typedef const TChar* const_pointer;
    typedef TChar* iterator;
    typedef const TChar* const_iterator;
    typedef std::basic_string_view<TChar> view_type;
    typedef TStorage storage_type;

    static constexpr size_type npos = static_cast<size_type>(-1);
    static constexpr size_type kInlineCapacity = TStorage::kInlineCapacity;

    // ---- construction ----------------------------------------------------------

    basic_string() noexcept : TStorage(kMemString) {}
    explicit basic_string(MemLabelId label) noexcept : TStorage(label) {}

    basic_string(const TChar* text, MemLabelId label = kMemString) : TStorage(label)
    {
        construct_from(text, text_length(text));
    }
    basic_string(const TChar* text, size_type length, MemLabelId label = kMemString) : TStorage(label)
    {
        construct_from(text, length);
    }
    explicit basic_string(view_type text, MemLabelId label = kMemString) : TStorage(label)
    {
        construct_from(text.data(), text.size());
    }
    basic_string(size_type count, TChar c, MemLabelId label = kMemString) : TStorage(label)
    {
        resize(count, c);
    }

    // Borrows text without copying it: text must be zero-terminated, stay unchanged and
    // outlive every string that borrows it. A null text gives an empty inline string.
    basic_string(StringBorrowTag, const TChar* text, MemLabelId label) noexcept : TStorage(label)
    {
        if (text != nullptr)
        {
            this->m_data = const_cast<TChar*>(text);
            this->m_capacity = 0;
            this->m_size = text_length(text);
        }
    }

    // Takes the source's label; a copy of a borrowed string borrows the same text.
    basic_string(const basic_string& other) : TStorage(other.m_label) { construct_copy(other); }
    // The same with a label of the caller's choice.
    basic_string(const basic_string& other, MemLabelId label) : TStorage(label) { construct_copy(other); }

    // Takes the source's label and storage; the source is left empty and inline.
    basic_string(basic_string&& other) noexcept : TStorage(other.m_label)
    {
        steal_storage(other);
    }

    ~basic_string()
    {
        if (this->owns_block())
            free_block();
    }

    // ---- assignment ------------------------------------------------------------

    // Keeps this string's label. A borrowed source is borrowed, not copied.
    basic_string& operator=(const basic_string& other)
    {
        if (this != &other)
            assign(other);
        return *this;
    }
    // Steals the source's storage when both share a label; otherwise copies.
    basic_string& operator=(basic_string&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (this->m_label == other.m_label)
        {
            if (this->owns_block())
                free_block();
            steal_storage(other);
        }
        else
        {
            assign(other);
        }
        return *this;
    }
    basic_string& operator=(const TChar* text) { return assign(text, text_length(text)); }
    basic_string& operator=(view_type text) { return assign(text.data(), text.size()); }
    basic_string& operator=(TChar c) { return assign(&c, 1); }

    // Replaces the whole text; allocates exactly the length when the capacity is short.
    basic_string& assign(const TChar* text, size_type length);
    basic_string& assign(const TChar* text) { return assign(text, text_length(text)); }
    basic_string& assign(const basic_string& other);
    basic_string& assign(const basic_string& other, size_type position, size_type count = npos)
    {
        return assign(other.data() + position, clamp_count(other, position, count));
    }
    basic_string& assign(size_type count, TChar c)
    {
        clear();
        resize(count, c);
        return *this;
    }

    // Makes this string borrow text (see the borrowing constructor).
    basic_string& assign_borrowed(const TChar* text);

    // ---- access ----------------------------------------------------------------

    const TChar* c_str() const noexcept { return this->storage_data(); }
    const TChar* data() const noexcept { return this->storage_data(); }
    // Writable characters: a borrowed string takes its own copy first.
    TChar* data()
    {
        if (this->is_borrowed()) [[unlikely]]
            unshare();
        return this->storage_data();
    }

    size_type size() const noexcept { return static_cast<size_type>(this->m_size); }
    size_type length() const noexcept { return static_cast<size_type>(this->m_size); }
    bool empty() const noexcept { return this->m_size == 0; }
    size_type capacity() const noexcept { return this->storage_capacity(); }
    static constexpr size_type max_size() noexcept { return npos / sizeof(TChar) / 2; }

    MemLabelId get_memory_label() const noexcept { return this->m_label; }
    bool is_inline() const noexcept { return TStorage::is_inline(); }
    bool is_borrowed() const noexcept { return TStorage::is_borrowed(); }
    bool owns_data() const noexcept { return TStorage::owns_block(); }

    const TChar& operator[](size_type i) const noexcept { return data()[i]; }
    TChar& operator[](size_type i) { return data()[i]; }
    const TChar& front() const noexcept { return data()[0]; }
    TChar& front() { return data()[0]; }
    const TChar& back() const noexcept { return data()[size() - 1]; }
    TChar& back() { return data()[size() - 1]; }

    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return data(); }
    const_iterator cend() const noexcept { return data() + size(); }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }

    view_type view() const noexcept { return view_type(data(), size()); }
    operator view_type() const noexcept { return view(); }

    // ---- storage ---------------------------------------------------------------

    // The one primitive that changes the storage; n must not be below the size.
    // Below 16 the text goes inline, otherwise into a block of exactly n + 1 bytes.
    void reallocate(size_type n);
    // Grows the capacity to exactly n when it is smaller; never shrinks.
    void reserve(size_type n)
    {
        if (n > capacity())
            reallocate(n);
    }
    void shrink_to_fit()
    {
        if (this->owns_block() && this->m_capacity != this->m_size)
            reallocate(size());
    }
    // Empties the string and releases its block.
    void clear() noexcept
    {
        if (this->owns_block())
            free_block();
        this->reset_inline();
    }

    // Sets the size; added characters are not initialised (the caller writes them).
    void resize(size_type n);
    void resize(size_type n, TChar c)
    {
        const size_type old = size();
        resize(n);
        if (n > old)
            fill(this->storage_data() + old, n - old, c);
    }

    // ---- appending -------------------------------------------------------------

    // Grows exactly by one character when the capacity is short.
    void push_back(TChar c)
    {
        const size_type n = size();
        if (this->m_data != nullptr ? this->m_capacity > n : n < kInlineCapacity) [[likely]]
        {
            TChar* p = this->storage_data();
            p[n] = c;
            p[n + 1] = TChar(0);
            this->m_size = n + 1;
            return;
        }
        push_back_slow(c);
    }
    void pop_back() { resize(size() - 1); }

    // Appending may take its text from this string itself.
    basic_string& append(const TChar* text, size_type k)
    {
        const size_type n = size();
        const size_type needed = n + k;
        // The fast path excludes borrowed storage: its capacity field is 0 and k > 0.
        if (k != 0 && (this->m_data != nullptr ? this->m_capacity >= needed : needed <= kInlineCapacity))
            [[likely]]
        {
            TChar* p = this->storage_data();
            std::memcpy(p + n, text, k * sizeof(TChar));
            p[needed] = TChar(0);
            this->m_size = needed;
            return *this;
        }
        return append_slow(text, k);
    }
    basic_string& append(const TChar* text) { return append(text, text_length(text)); }
    basic_string& append(const basic_string& other) { return append(other.data(), other.size()); }
    basic_string& append(const basic_string& other, size_type position, size_type count = npos)
    {
        return append(other.data() + position, clamp_count(other, position, count));
    }
    basic_string& append(view_type text) { return append(text.data(), text.size()); }
    basic_string& append(size_type count, TChar c);

    basic_string& operator+=(const basic_string& other) { return append(other.data(), other.size()); }
    basic_string& operator+=(const TChar* text) { return append(text, text_length(text)); }
    basic_string& operator+=(view_type text) { return append(text.data(), text.size()); }
    basic_string& operator+=(TChar c)
    {
        push_back(c);
        return *this;
    }

    // ---- editing ---------------------------------------------------------------

    // Replaces count characters at position (0 to size) by text; count is clamped to
    // the end. A null text with length 0 only removes. The text may lie in this string.
    basic_string& replace(size_type position, size_type count, const TChar* text, size_type length);
    basic_string& replace(size_type position, size_type count, const TChar* text)
    {
        return replace(position, count, text, text_length(text));
    }
    basic_string& replace(size_type position, size_type count, const basic_string& other)
    {
        return replace(position, count, other.data(), other.size());
    }
    basic_string& replace(const_iterator first, const_iterator last, const TChar* text, size_type length)
    {
        return replace(first - c_str(), last - first, text, length);
    }

    basic_string& insert(size_type position, const TChar* text, size_type length)
    {
        return replace(position, 0, text, length);
    }
    basic_string& insert(size_type position, const TChar* text) { return insert(position, text, text_length(text)); }
    basic_string& insert(size_type position, const basic_string& other)
    {
        return replace(position, 0, other.data(), other.size());
    }
    basic_string& insert(size_type position, size_type count, TChar c);
    iterator insert(const_iterator where, TChar c)
    {
        const size_type position = where - c_str();
        replace(position, 0, &c, 1);
        return data() + position;
    }

    basic_string& erase(size_type position = 0, size_type count = npos)
    {
        return replace(position, count, nullptr, 0);
    }
    iterator erase(const_iterator where)
    {
        const size_type position = where - c_str();
        replace(position, 1, nullptr, 0);
        return data() + position;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type position = first - c_str();
        replace(position, last - first, nullptr, 0);
        return data() + position;
    }

    // Exchanges the texts; each string keeps its label. Blocks trade places only when
    // both strings have heap or borrowed storage and the same label.
    void swap(basic_string& other);

    // A new string under this string's label.
    basic_string substr(size_type position = 0, size_type count = npos) const
    {
        return basic_string(data() + position, clamp_count(*this, position, count), this->m_label);
    }

    // ---- search ----------------------------------------------------------------

    size_type find(view_type text, size_type position = 0) const noexcept { return view().find(text, position); }
    size_type find(const TChar* text, size_type position = 0) const { return view().find(text, position); }
    size_type find(TChar c, size_type position = 0) const noexcept { return view().find(c, position); }
    size_type rfind(view_type text, size_type position = npos) const noexcept { return view().rfind(text, position); }
    size_type rfind(const TChar* text, size_type position = npos) const { return view().rfind(text, position); }
    size_type rfind(TChar c, size_type position = npos) const noexcept { return view().rfind(c, position); }
    size_type find_first_of(view_type set, size_type position = 0) const noexcept
    {
        return view().find_first_of(set, position);
    }
    size_type find_first_of(const TChar* set, size_type position = 0) const
    {
        return view().find_first_of(set, position);
    }
    size_type find_first_of(TChar c, size_type position = 0) const noexcept { return view().find(c, position); }
    size_type find_last_of(view_type set, size_type position = npos) const noexcept
    {
        return view().find_last_of(set, position);
    }
    size_type find_last_of(const TChar* set, size_type position = npos) const
    {
        return view().find_last_of(set, position);
    }
    size_type find_last_of(TChar c, size_type position = npos) const noexcept { return view().rfind(c, position); }
    size_type find_first_not_of(view_type set, size_type position = 0) const noexcept
    {
        return view().find_first_not_of(set, position);
    }
    size_type find_first_not_of(const TChar* set, size_type position = 0) const
    {
        return view().find_first_not_of(set, position);
    }
    size_type find_first_not_of(TChar c, size_type position = 0) const noexcept
    {
        return view().find_first_not_of(c, position);
    }
    size_type find_last_not_of(view_type set, size_type position = npos) const noexcept
    {
        return view().find_last_not_of(set, position);
    }
    size_type find_last_not_of(const TChar* set, size_type position = npos) const
    {
        return view().find_last_not_of(set, position);
    }
    size_type find_last_not_of(TChar c, size_type position = npos) const noexcept
    {
        return view().find_last_not_of(c, position);
    }

    // ---- comparison ------------------------------------------------------------

    // Byte order as unsigned characters; on an equal prefix the shorter text is first.
    int compare(view_type other) const noexcept { return view().compare(other); }
    int compare(const basic_string& other) const noexcept { return view().compare(other.view()); }
    int compare(const TChar* text) const { return view().compare(text); }
    int compare(size_type position, size_type count, view_type other) const
    {
        return view().substr(position, count).compare(other);
    }
    int compare(size_type position, size_type count, const TChar* text, size_type length) const
    {
        return view().substr(position, count).compare(view_type(text, length));
    }

    friend bool operator==(const basic_string& a, const basic_string& b) noexcept
    {
        return a.size() == b.size() && traits_equal(a.data(), b.data(), a.size());
    }
    friend bool operator==(const basic_string& a, const TChar* b) { return a.view() == view_type(b); }
    friend bool operator==(const basic_string& a, view_type b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const basic_string& a, const basic_string& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const basic_string& a, const TChar* b) { return a.view() <=> view_type(b); }
    friend std::strong_ordering operator<=>(const basic_string& a, view_type b) noexcept { return a.view() <=> b; }

    friend void swap(basic_string& a, basic_string& b) { a.swap(b); }

private:
    static size_type text_length(const TChar* text) noexcept
    {
        return text == nullptr ? 0 : std::char_traits<TChar>::length(text);
    }
    static bool traits_equal(const TChar* a, const TChar* b, size_type n) noexcept
    {
        return n == 0 || std::memcmp(a, b, n * sizeof(TChar)) == 0;
    }
    static void fill(TChar* p, size_type n, TChar c) noexcept
    {
        for (size_type i = 0; i < n; ++i)
            p[i] = c;
    }
    static size_type clamp_count(const basic_string& s, size_type position, size_type count) noexcept
    {
        const size_type available = s.size() - position;
        return count < available ? count : available;
    }

    // Copies at most 16 bytes without a library call: two overlapping loads and stores.
    static void copy_small(void* destination, const void* source, size_type bytes) noexcept
    {
        unsigned char* d = static_cast<unsigned char*>(destination);
        const unsigned char* s = static_cast<const unsigned char*>(source);
        if (bytes >= 8)
        {
            std::uint64_t head, tail;
            std::memcpy(&head, s, 8);
            std::memcpy(&tail, s + bytes - 8, 8);
            std::memcpy(d, &head, 8);
            std::memcpy(d + bytes - 8, &tail, 8);
        }
        else if (bytes >= 4)
        {
            std::uint32_t head, tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + bytes - 4, 4);
            std::memcpy(d, &head, 4);
            std::memcpy(d + bytes - 4, &tail, 4);
        }
        else if (bytes != 0)
        {
            d[0] = s[0];
            d[bytes / 2] = s[bytes / 2];
            d[bytes - 1] = s[bytes - 1];
        }
    }

    void construct_from(const TChar* text, size_type length)
    {
        if (length <= kInlineCapacity) [[likely]]
        {
            copy_small(this->m_buffer, text, length * sizeof(TChar));
            this->m_buffer[length] = TChar(0);
            this->m_size = length;
            return;
        }
        construct_heap(text, length);
    }
    void construct_copy(const basic_string& other)
    {
        if (other.m_data == nullptr)
        {
            // Inline: the whole buffer, zero included.
            std::memcpy(this->m_buffer, other.m_buffer, sizeof(this->m_buffer));
            this->m_size = other.m_size;
        }
        else if (other.m_capacity == 0)
        {
            this->m_data = other.m_data;
            this->m_size = other.m_size;
        }
        else
        {
            construct_from(other.m_data, other.size());
        }
    }
    void steal_storage(basic_string& other) noexcept
    {
        this->m_data = other.m_data;
        std::memcpy(this->m_buffer, other.m_buffer, sizeof(this->m_buffer));
        this->m_size = other.m_size;
        other.reset_inline();
    }

    void construct_heap(const TChar* text, size_type length);
    void free_block() noexcept;
    void unshare();
    void push_back_slow(TChar c);
    basic_string& append_slow(const TChar* text, size_type k);
};

// ---- operator+ ----------------------------------------------------------------
// The result takes the label of its string operand (the left one when both are).

template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const basic_string<TChar, TStorage>& a, const TChar* b);
template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const TChar* a, const basic_string<TChar, TStorage>& b);
template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const basic_string<TChar, TStorage>& a,
                                        const basic_string<TChar, TStorage>& b);
template <typename TChar, typename TStorage>
basic_string<TChar, TStorage> operator+(const basic_string<TChar, TStorage>& a, TChar b);

template <typename TChar, typename TStorage>
void PrintTo(const basic_string<TChar, TStorage>& s, std::ostream* os);

typedef basic_string<char> string;

extern template class basic_string<char>;
extern template string operator+(const string&, const char*);
extern template string operator+(const char*, const string&);
extern template string operator+(const string&, const string&);
extern template string operator+(const string&, char);
extern template void PrintTo(const string&, std::ostream*);

// A string whose default and copy construction always take the label N (the engine
// uses N = kMemTempAllocId and N = kMemFontId). Assignment keeps the label, as for
// every string.
template <int N>
class string_with_label : public basic_string<char>
{
public:
    static constexpr MemLabelId kLabel = MemLabelId{N};

    string_with_label() noexcept : basic_string<char>(kLabel) {}
    string_with_label(const string_with_label& other) : basic_string<char>(other, kLabel) {}
    string_with_label(const basic_string<char>& other) : basic_string<char>(other, kLabel) {}
    string_with_label(const char* text) : basic_string<char>(text, kLabel) {}
    string_with_label(const char* text, size_type length) : basic_string<char>(text, length, kLabel) {}
    explicit string_with_label(std::string_view text) : basic_string<char>(text, kLabel) {}

    string_with_label& operator=(const string_with_label& other)
    {
        basic_string<char>::operator=(other);
        return *this;
    }
    string_with_label& operator=(const basic_string<char>& other)
    {
        basic_string<char>::operator=(other);
        return *this;
    }
    string_with_label& operator=(const char* text)
    {
        basic_string<char>::operator=(text);
        return *this;
    }
};
}

// ---- ASCII case conversion --------------------------------------------------------
// Only 'A' to 'Z' and 'a' to 'z' change; every other byte, 128 and above included,
// stays as it is.

inline char ToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

template <typename StringType>
concept CoreStringType = requires(const StringType& s) {
    s.c_str();
    s.size();
    s.get_memory_label();
};

// A new string (of the same type and label as s) with ASCII letters lowered.
template <CoreStringType StringType>
StringType ToLower(const StringType& s)
{
    StringType result(s);
    const char* text = s.c_str();
    const std::size_t n = s.size();
    std::size_t first = 0;
    while (first < n && !(text[first] >= 'A' && text[first] <= 'Z'))
        ++first;
    // Nothing to change: a borrowed text stays borrowed.
    if (first == n)
        return result;
    char* p = result.data();
    for (std::size_t i = first; i < n; ++i)
        p[i] = ToLower(p[i]);
    return result;
}

// A new string (of the same type and label as s) with ASCII letters raised.
template <CoreStringType StringType>
StringType ToUpper(const StringType& s)
{
    StringType result(s);
    const char* text = s.c_str();
    const std::size_t n = s.size();
    std::size_t first = 0;
    while (first < n && !(text[first] >= 'a' && text[first] <= 'z'))
        ++first;
    if (first == n)
        return result;
    char* p = result.data();
    for (std::size_t i = first; i < n; ++i)
        p[i] = ToUpper(p[i]);
    return result;
}
