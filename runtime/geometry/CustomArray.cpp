/*
 * Cells form a singly linked list from m_FirstCell to m_LastCell, and writes go only into the last
 * one. CheckArray opens a new cell when a value would not fit, so no value is split across cells.
 */
#include "runtime/geometry/CustomArray.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>

CustomArray::CustomArray(std::size_t firstBlockSize) : m_FirstCell(nullptr), m_LastCell(nullptr), m_Collapsed(nullptr)
{
    Cell* cell = static_cast<Cell*>(PLX_MALLOC(kMemGeometry, sizeof(Cell)));
    cell->next = nullptr;
    // A zero size is replaced by 4 because NewBlock's doubling would otherwise stay at zero and
    // its loop would never end.
    cell->capacity = firstBlockSize > 0 ? firstBlockSize : 4;
    cell->data = static_cast<std::uint8_t*>(PLX_MALLOC(kMemGeometry, cell->capacity));
    cell->used = 0;
    m_FirstCell = m_LastCell = cell;
}

CustomArray::~CustomArray()
{
    Cell* cell = m_FirstCell;
    while (cell != nullptr)
    {
        Cell* next = cell->next;
        PLX_FREE(kMemGeometry, cell->data);
        PLX_FREE(kMemGeometry, cell);
        cell = next;
    }
    PLX_FREE(kMemGeometry, m_Collapsed);
}

CustomArray& CustomArray::NewBlock(std::size_t bytes)
{
    // Example: a last capacity of 4096 and a request of 10000 bytes gives 8192, then 16384.
    std::size_t capacity = m_LastCell->capacity * 2;
    while (capacity < bytes)
        capacity *= 2;
    Cell* cell = static_cast<Cell*>(PLX_MALLOC(kMemGeometry, sizeof(Cell)));
    cell->next = nullptr;
    cell->capacity = capacity;
    cell->data = static_cast<std::uint8_t*>(PLX_MALLOC(kMemGeometry, capacity));
    cell->used = 0;
    m_LastCell->next = cell;
    m_LastCell = cell;
    return *this;
}

CustomArray& CustomArray::CheckArray(std::size_t bytes)
{
    // Space left in the old cell is abandoned; only used bytes are counted and copied, so Collapse
    // leaves no gaps.
    if (m_LastCell->used + bytes > m_LastCell->capacity)
        NewBlock(bytes);
    return *this;
}

CustomArray& CustomArray::StoreU32(std::uint32_t value)
{
    CheckArray(sizeof(value));
    std::memcpy(m_LastCell->data + m_LastCell->used, &value, sizeof(value));
    m_LastCell->used += sizeof(value);
    return *this;
}

std::size_t CustomArray::GetOffset() const
{
    std::size_t total = 0;
    for (const Cell* cell = m_FirstCell; cell != nullptr; cell = cell->next)
        total += cell->used;
    return total;
}

void* CustomArray::Collapse(void* buffer)
{
    const std::size_t total = GetOffset();
    if (buffer == nullptr)
    {
        // Each call with a null buffer frees the previous collapsed copy, so pointers it returned
        // before become invalid. A caller's buffer must hold GetOffset() bytes.
        PLX_FREE(kMemGeometry, m_Collapsed);
        m_Collapsed = nullptr;
        if (total == 0)
            return nullptr;
        m_Collapsed = PLX_MALLOC(kMemGeometry, total);
        buffer = m_Collapsed;
    }
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    for (const Cell* cell = m_FirstCell; cell != nullptr; cell = cell->next)
    {
        std::memcpy(out, cell->data, cell->used);
        out += cell->used;
    }
    return buffer;
}
