#pragma once
// A byte store that grows by chaining cells, so appending never copies what is already
// stored. The first block has the size given at construction and each further block
// twice the capacity of the previous one; Collapse copies the cells, in order, into one
// contiguous buffer.

#include <cstddef>
#include <cstdint>

class CustomArray
{
public:
    explicit CustomArray(std::size_t firstBlockSize = 4096);
    ~CustomArray();
    CustomArray(const CustomArray&) = delete;
    CustomArray& operator=(const CustomArray&) = delete;

    CustomArray& StoreU32(std::uint32_t value);
    // Opens a new cell when bytes do not fit in the last one.
    CustomArray& CheckArray(std::size_t bytes);
    // Opens a cell of twice the last capacity (at least bytes).
    CustomArray& NewBlock(std::size_t bytes = 0);
    // Total bytes stored.
    std::size_t GetOffset() const;
    // Copies all cells into buffer and returns it; given null, into a new buffer that the
    // array owns (null when nothing is stored).
    void* Collapse(void* buffer = nullptr);

private:
    struct Cell
    {
        Cell* next;
        std::uint8_t* data;
        std::size_t used;
        std::size_t capacity;
    };

    Cell* m_FirstCell;
    Cell* m_LastCell;
    void* m_Collapsed;
};
