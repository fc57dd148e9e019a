/*
 * Element types that turn container mistakes into test failures. Counted keeps a static live count
 * and a marker word, so leaks, double destruction and use after destruction show up in the
 * counters or in Value(). SelfPointing stores its own address, so any byte-wise move is caught by
 * Value() or the destructor. Labelled records a MemLabelId, and the trait specialisation at the
 * end opts it into core::takes_container_label.
 */
#pragma once
// Element types that make container faults visible.

#include "runtime/containers/ElementTraits.h"
#include "runtime/allocator/MemLabelId.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace containertest
{
// Counts live objects and flags destruction of an object that is not alive (double
// destruction, or destruction of memory that was never constructed).
class Counted
{
public:
    // Each constructor raises s_Live and the destructor lowers it, even on a bad destruction;
    // fixtures reset both counters, since they are shared by all tests.
    static inline int s_Live = 0;
    static inline int s_BadDestructions = 0;

    Counted() : Counted(0) {}
    Counted(int value) : m_Value(value), m_Magic(kAlive) { ++s_Live; }
    Counted(const Counted& o) : m_Value(o.Value()), m_Magic(kAlive) { ++s_Live; }
    // The source keeps its alive marker but gets -1 as its value, so it stays usable and a
    // mismatch caused by reading it is easy to spot.
    Counted(Counted&& o) noexcept : m_Value(o.Value()), m_Magic(kAlive)
    {
        o.m_Value = -1;
        ++s_Live;
    }
    Counted& operator=(const Counted& o)
    {
        m_Value = o.Value();
        return *this;
    }
    Counted& operator=(Counted&& o) noexcept
    {
        m_Value = o.Value();
        o.m_Value = -1;
        return *this;
    }
    // Writing the dead marker means a second destruction of the same memory counts as bad, as long
    // as nothing has rebuilt an object there first.
    ~Counted()
    {
        if (m_Magic != kAlive)
            ++s_BadDestructions;
        m_Magic = kDead;
        --s_Live;
    }
    // Both comparison operators go through Value(), so sorting or comparing a destroyed element
    // also fails the test.
    int Value() const
    {
        EXPECT_EQ(m_Magic, kAlive) << "use of an object that is not alive";
        return m_Value;
    }
    bool operator==(const Counted& o) const { return Value() == o.Value(); }
    bool operator<(const Counted& o) const { return Value() < o.Value(); }

private:
    static constexpr std::uint32_t kAlive = 0xA11CE5ED;
    static constexpr std::uint32_t kDead = 0xDEADDEAD;
    int m_Value;
    std::uint32_t m_Magic;
};

// Points into itself: moving its bytes to another address breaks it.
class SelfPointing
{
public:
    SelfPointing() : SelfPointing(0) {}
    SelfPointing(int value) : m_Value(value), m_Self(this) {}
    // No move constructor is declared, so moves fall back to this copy, which points m_Self at the
    // new address; only a raw byte copy leaves it pointing at the old one.
    SelfPointing(const SelfPointing& o) : m_Value(o.Value()), m_Self(this) {}
    SelfPointing& operator=(const SelfPointing& o)
    {
        m_Value = o.Value();
        return *this;
    }
    ~SelfPointing() { EXPECT_EQ(m_Self, this) << "destroyed after a bitwise move"; }
    int Value() const
    {
        EXPECT_EQ(m_Self, this) << "moved bitwise";
        return m_Value;
    }
    bool operator==(const SelfPointing& o) const { return Value() == o.Value(); }
    bool operator<(const SelfPointing& o) const { return Value() < o.Value(); }

private:
    int m_Value;
    SelfPointing* m_Self;
};

// Takes the label of the container that creates it.
class Labelled
{
public:
    Labelled() = default;
    explicit Labelled(MemLabelId label) : m_Label(label) {}
    // A plain copy resets the label to kMemDefault, so the label checks pass only when a container
    // builds elements through the constructors that take a label. A move keeps the source's label,
    // and assignment keeps the target's own label.
    Labelled(const Labelled& o) : m_Value(o.m_Value), m_Label(kMemDefault) {}
    Labelled(const Labelled& o, MemLabelId label) : m_Value(o.m_Value), m_Label(label) {}
    Labelled(Labelled&& o) noexcept : m_Value(o.m_Value), m_Label(o.m_Label) {}
    Labelled& operator=(const Labelled& o)
    {
        m_Value = o.m_Value;
        return *this;
    }
    explicit Labelled(int value) : m_Value(value) {}
    MemLabelId Label() const { return m_Label; }
    int Value() const { return m_Value; }

private:
    int m_Value = 0;
    MemLabelId m_Label = kMemDefault;
};
} // namespace containertest

template <>
struct core::takes_container_label<containertest::Labelled> : std::true_type
{
};
