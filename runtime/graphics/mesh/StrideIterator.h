#pragma once
// A pointer that steps by a byte stride: one channel of interleaved vertex data read or
// written in place. Plain value; no bounds of its own (the caller knows the vertex count).

#include <cstddef>
#include <cstdint>

template <class T>
class StrideIterator
{
public:
    StrideIterator() = default;
    StrideIterator(void* data, std::size_t stride) : m_Data(static_cast<std::uint8_t*>(data)), m_Stride(stride) {}

    T& operator[](std::size_t index) const { return *reinterpret_cast<T*>(m_Data + index * m_Stride); }
    T& operator*() const { return *reinterpret_cast<T*>(m_Data); }
    StrideIterator& operator++()
    {
        m_Data += m_Stride;
        return *this;
    }
    void* GetPointer() const { return m_Data; }
    std::size_t GetStride() const { return m_Stride; }

private:
    std::uint8_t* m_Data = nullptr;
    std::size_t m_Stride = sizeof(T);
};
