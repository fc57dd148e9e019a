#pragma once
// fixed_array: N elements in place. All of them are constructed with the array and
// destroyed with it in reverse order; it has no size field and never allocates.
// An aggregate, so it can be brace-initialised like a plain array.

#include <cstddef>

template <typename T, std::size_t N>
struct fixed_array
{
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    T& operator[](size_type i) { return m_Data[i]; }
    const T& operator[](size_type i) const { return m_Data[i]; }
    T& front() { return m_Data[0]; }
    const T& front() const { return m_Data[0]; }
    T& back() { return m_Data[N - 1]; }
    const T& back() const { return m_Data[N - 1]; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    iterator begin() { return m_Data; }
    iterator end() { return m_Data + N; }
    const_iterator begin() const { return m_Data; }
    const_iterator end() const { return m_Data + N; }
    static constexpr size_type size() { return N; }

    T m_Data[N];
};
