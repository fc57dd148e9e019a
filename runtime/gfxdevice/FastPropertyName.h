#pragma once
// Shader property names as 32-bit ids. Everything that sets, finds, hashes or sorts shader
// properties carries the id, never the text: comparing ids is one integer compare. The
// process-wide table interns each text once; ids of the device's built-in uniforms carry
// their table in the top two bits (01 vector, 10 matrix, 11 texture, low 30 bits the
// built-in's number), so the kind of a built-in is read without a look-up. -1 is unset.
//
// The table lives from the ordered start-up (order 0) to the ordered shut-down. Names asked
// for before it exists (static objects during static construction) are queued and given
// their ids when it is made. Ids are handed out in first-interning order and so differ
// between runs: files keep names, never ids.

#include <cstdint>

namespace Quellform
{
// Any thread. Init finds a known name without locking; interning a new one, GetName and
// InitBy28BitHash take the table's reader-writer spin lock.
struct FastPropertyName
{
    std::int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    // Sets the id of the name, interning it when new; "<noninit>" gives -1. Before the table
    // exists an object in static storage is queued and receives its id at start-up (the text
    // must stay valid until then); any other object keeps its id.
    void Init(const char* name);
    // Sets the id of an interned name whose 28-bit hash is the given one (the last such name
    // in byte order wins), or -1.
    void InitBy28BitHash(std::uint32_t hash);
    // The name's text, valid until the table is cleaned up; "<noninit>" for -1 and for an
    // ordinary id the table does not hold.
    const char* GetName() const;

    bool IsValid() const { return index != -1; }
    // Built-in ids have bit 30 or bit 31 set (and are not -1).
    bool IsBuiltin() const { return index != -1 && (static_cast<std::uint32_t>(index) & 0xC0000000u) != 0; }

    bool operator==(const FastPropertyName& o) const { return index == o.index; }
    bool operator!=(const FastPropertyName& o) const { return index != o.index; }
    bool operator<(const FastPropertyName& o) const { return index < o.index; }
};

// The CRC-32 of the name's bytes masked to 28 bits (animation bindings of material
// properties store it); the empty name hashes to 0.
std::uint32_t GenerateFastPropertyName28BitHash(const char* name);
// The id of the name (interning it when new).
std::int32_t GetFastPropertyIndexByName(const char* name);

namespace CommonPropertyNames
{
// The ordered start-up and shut-down of the table (registered at order 0).
void StaticInitialize(void*);
void StaticCleanup(void*);
} // namespace CommonPropertyNames

// The number of ordinary names interned so far (tests and diagnostics).
std::int32_t GetFastPropertyNameCount();
// The number of queued start-up requests (tests).
std::size_t GetFastPropertyNameQueueLength();
} // namespace Quellform
