#pragma once
// ConstantString: an immutable name held by one pointer, for names of types, fields,
// assets and bundles that are copied far more often than they are made.
//
// The pointer either lies inside the common-string buffer (a built-in name: never
// counted, never freed, equal names share its address) or points at the characters of
// a block of its own, laid out as
//     [ 32-bit reference count | MemLabelId | characters... | 0 ]
// with the pointer at the first character. Copies share the block; its count changes
// only atomically, so values may be copied and released on several threads at once
// (one ConstantString object is not itself guarded). Assigning a text that equals a
// common name references the buffer's copy, which needs the common-string table of the
// ordered start-up; before it, every text gets a block of its own.

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class ConstantString
{
public:
    ConstantString() = default;
    explicit ConstantString(const char* text, MemLabelId label = kMemString) { assign(text, label); }
    ConstantString(const ConstantString& other) { assign(other); }
    ConstantString(ConstantString&& other) noexcept : m_Buffer(other.m_Buffer) { other.m_Buffer = nullptr; }
    ~ConstantString() { cleanup(); }

    ConstantString& operator=(const ConstantString& other)
    {
        assign(other);
        return *this;
    }
    ConstantString& operator=(ConstantString&& other) noexcept
    {
        if (this != &other)
        {
            cleanup();
            m_Buffer = other.m_Buffer;
            other.m_Buffer = nullptr;
        }
        return *this;
    }

    // Replaces the text; text must not be null. A text inside the common buffer, or equal
    // to a common text, is referenced there; any other text is copied into a new block
    // allocated under label with a count of 1.
    void assign(const char* text, MemLabelId label);
    void assign(const char* text) { assign(text, kMemString); }
    // Shares the other's text (a counted block gains one reference).
    void assign(const ConstantString& other);
    // Points at the common buffer's empty text.
    void create_empty();

    // The characters; "" for a string that holds nothing.
    const char* c_str() const { return m_Buffer != nullptr ? m_Buffer : ""; }
    // The stored pointer itself: null, a pointer into the common buffer or into a block.
    const char* get_raw_pointer() const { return m_Buffer; }
    bool empty() const { return m_Buffer == nullptr || m_Buffer[0] == '\0'; }
    std::size_t length() const { return m_Buffer != nullptr ? std::strlen(m_Buffer) : 0; }
    // Whether the text lives in a counted block (not in the common buffer, not null).
    bool owns_block() const;
    // The reference count of a counted block; 0 for null and common texts.
    std::int32_t get_ref_count() const;

    friend bool operator==(const ConstantString& a, const ConstantString& b)
    {
        return a.m_Buffer == b.m_Buffer || std::strcmp(a.c_str(), b.c_str()) == 0;
    }
    friend bool operator==(const ConstantString& a, const char* b) { return std::strcmp(a.c_str(), b) == 0; }
    friend bool operator<(const ConstantString& a, const ConstantString& b)
    {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    }

    // Bytes in front of the characters of a counted block.
    static constexpr std::size_t kHeaderSize = sizeof(std::int32_t) + sizeof(MemLabelId);

private:
    void cleanup();

    const char* m_Buffer = nullptr;
};
static_assert(sizeof(ConstantString) == sizeof(void*), "a ConstantString is one pointer");
