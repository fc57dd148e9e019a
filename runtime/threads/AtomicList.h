#pragma once
// A tagged lock-free list that doubles as a versioned state word: its tag is a version
// the user chooses. Additions succeed only under the expected tag, and clearing advances
// it, so a list that was emptied and reused never accepts a late addition meant for its
// earlier life. The job groups are built on it.

#include "runtime/threads/AtomicDoubleWord.h"
#include "runtime/threads/AtomicNode.h"

#include <immintrin.h>

class alignas(16) AtomicList
{
public:
    // Head null, tag 0.
    void Init() { atomicdw::StorePair(m_Head, nullptr, 0); }

    std::uint64_t Tag() const { return __atomic_load_n(&m_Head.tag, __ATOMIC_ACQUIRE); }
    AtomicNode* Peek() const { return static_cast<AtomicNode*>(__atomic_load_n(&m_Head.ptr, __ATOMIC_ACQUIRE)); }

    // The head, with the tag read in the same 16-byte read.
    AtomicNode* Load(std::uint64_t& tag)
    {
        AtomicDoubleWord seen = atomicdw::LoadPair(m_Head);
        tag = seen.tag;
        return static_cast<AtomicNode*>(seen.ptr);
    }

    // Prepends the chain first..last while the list's tag equals tag; false (and nothing
    // added) once the tag differs.
    bool Add(AtomicNode* first, AtomicNode* last, std::uint64_t tag)
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Head);
        while (seen.tag == tag)
        {
            last->SetNext(static_cast<AtomicNode*>(seen.ptr));
            if (atomicdw::CompareExchange(m_Head, seen, first, tag))
                return true;
        }
        return false;
    }

    // Replaces whatever the list holds by (null, tag) in one step; returns the old head.
    AtomicNode* Touch(std::uint64_t tag)
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Head);
        while (!atomicdw::CompareExchange(m_Head, seen, nullptr, tag))
        {
        }
        return static_cast<AtomicNode*>(seen.ptr);
    }

    // Plain store of both words: only while no other thread can reach the list.
    void Reset(AtomicNode* head, std::uint64_t tag) { atomicdw::StorePair(m_Head, head, tag); }

    // One swap of (head, tag) to (null, tag + 1): head on success, else null.
    AtomicNode* Clear(AtomicNode* head, std::uint64_t tag)
    {
        AtomicDoubleWord expected{head, tag};
        return atomicdw::CompareExchange(m_Head, expected, nullptr, tag + 1) ? head : nullptr;
    }

    // One processor pause hint, for spin loops.
    static void Relax() { _mm_pause(); }

private:
    AtomicDoubleWord m_Head;
};
