/*
 * Sets float, vector and matrix properties through a queue. A property that is found has its value
 * overwritten in place. An unknown one gets value space appended at once and a queue entry holding
 * its type, name and descriptor. FlushQueue later opens gaps in the type-sorted name and
 * descriptor arrays and drops the queued entries into them.
 */
#include "runtime/gfxdevice/DynamicPropertySheet.h"

#include "runtime/math/ColorSpaceConversion.h"

#include <cstring>

int DynamicPropertySheet::SetValueQueued(const Quellform::FastPropertyName& name, PropertyType type,
                                         std::uint32_t flags, int& outIndex)
{
    outIndex = -1;
    // Only types up to kMatrix can be queued; FlushQueue indexes three-element arrays by type.
    if (type > kMatrix)
        return -1;
    if ((flags & kSetNoSearch) == 0)
    {
        const int index = FindPropertyIndex(name, type);
        if (index >= 0)
        {
            if ((flags & kSetColor) != 0 && type != kMatrix)
                m_Descs[index] |= kColorFlag;
            outIndex = index;
            return static_cast<int>(GetOffset(m_Descs[index]));
        }
    }
    const std::int64_t offset = AppendValueSpace(name, type, 1);
    if (offset < 0)
        return -1;
    // The descriptor holds an array size of 1 above kArraySizeShift and the byte offset below it.
    std::uint32_t desc = (1u << kArraySizeShift) | static_cast<std::uint32_t>(offset);
    if ((flags & kSetColor) != 0 && type != kMatrix)
        desc |= kColorFlag;
    m_Queue.push_back(QueuedProperty{type, name.index, desc});
    return static_cast<int>(offset);
}

void DynamicPropertySheet::SetVectorQueued(const Quellform::FastPropertyName& name, const Vector4f& value,
                                           std::uint32_t flags)
{
    int index = -1;
    const int offset = SetValueQueued(name, kVector, flags, index);
    if (offset < 0)
        return;
    // A found property uses its stored colour flag; a new one uses the kSetColor flag.
    const bool color = index >= 0 ? IsColor(index) : (flags & kSetColor) != 0;
    Vector4f stored = value;
    // Only red, green and blue are converted; alpha is stored as given.
    if (color && GetActiveColorSpace() == kLinearColorSpace)
        stored = Vector4f(GammaToLinearSpace(value.x), GammaToLinearSpace(value.y), GammaToLinearSpace(value.z),
                          value.w);
    std::memcpy(m_Buffer.data() + offset, &stored, sizeof(stored));
}

void DynamicPropertySheet::SetFloatQueued(const Quellform::FastPropertyName& name, float value, std::uint32_t flags)
{
    int index = -1;
    const int offset = SetValueQueued(name, kFloat, flags, index);
    if (offset < 0)
        return;
    const bool color = index >= 0 ? IsColor(index) : (flags & kSetColor) != 0;
    if (color && GetActiveColorSpace() == kLinearColorSpace)
        value = GammaToLinearSpace(value);
    std::memcpy(m_Buffer.data() + offset, &value, sizeof(value));
}

void DynamicPropertySheet::SetMatrixQueued(const Quellform::FastPropertyName& name, const Matrix4x4f& value)
{
    int index = -1;
    const int offset = SetValueQueued(name, kMatrix, kSetNone, index);
    if (offset >= 0)
        std::memcpy(m_Buffer.data() + offset, value.GetPtr(), 64);
}

void DynamicPropertySheet::FlushQueue()
{
    const int queued = static_cast<int>(m_Queue.size());
    if (queued == 0)
        return;
    const int count = GetPropertyCount();
    // Counts the queued entries per type; for example, two floats and one vector give {2, 1, 0}.
    int perType[3] = {0, 0, 0};
    for (const QueuedProperty& entry : m_Queue)
        ++perType[entry.type];

    m_Names.resize_uninitialized(static_cast<std::size_t>(count + queued));
    m_Descs.resize_uninitialized(static_cast<std::size_t>(count + queued));

    // New start of each block: its old start plus the queued entries of all lower types.
    int shift[kTypeCount + 1];
    // With {2, 1, 0}, the shift is 0 for floats, 2 for vectors, and 3 for matrices and every later
    // type.
    shift[0] = 0;
    for (int t = 0; t < kTypeCount; ++t)
        shift[t + 1] = shift[t] + (t < 3 ? perType[t] : 0);

    // Blocks only move up: moving from the highest type down, each from its end, overwrites
    // nothing before it is read.
    for (int t = kTypeCount - 1; t >= 0; --t)
    {
        if (shift[t] == 0)
            continue;
        for (int i = m_Ranges[t + 1] - 1; i >= m_Ranges[t]; --i)
        {
            m_Names[i + shift[t]] = m_Names[i];
            m_Descs[i + shift[t]] = m_Descs[i];
        }
    }
    int insertAt[3];
    // Each type's new entries go at the end of its moved block. With floats at [0,5) and vectors
    // at [5,8), vectors move to [7,10), so insertAt is 5 for floats and 10 for vectors.
    for (int t = 0; t < 3; ++t)
        insertAt[t] = m_Ranges[t + 1] + shift[t];
    for (int t = 1; t <= kTypeCount; ++t)
        m_Ranges[t] += shift[t < 3 ? t : 3];
    for (const QueuedProperty& entry : m_Queue)
    {
        // Entries of one type keep their call order.
        const int at = insertAt[entry.type]++;
        m_Names[at] = entry.name;
        m_Descs[at] = entry.desc;
    }
    m_Queue.resize_uninitialized(0);
}
