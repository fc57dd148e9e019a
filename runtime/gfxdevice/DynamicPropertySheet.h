#pragma once
// A property sheet for per-draw values that the batch renderer sets many times per frame:
// new floats, vectors and matrices are not inserted one by one (each insertion moves every
// later id and descriptor) but queued, their values appended at once, and merged into the
// arrays in one pass by FlushQueue. Readers flush first: queued properties are invisible to
// look-ups by name. One owner on one thread; no lock.

#include "runtime/gfxdevice/ShaderPropertySheet.h"

class DynamicPropertySheet : public ShaderPropertySheet
{
public:
    struct QueuedProperty
    {
        PropertyType type;
        std::int32_t name;
        std::uint32_t desc;
    };

    explicit DynamicPropertySheet(MemLabelId label = kMemShader) : ShaderPropertySheet(label), m_Queue(label) {}
    ~DynamicPropertySheet() override = default;

    bool IsDirty() const override { return !m_Queue.empty(); }

    // Finds the float, vector or matrix property (unless kSetNoSearch), setting its colour
    // flag with kSetColor: outIndex is its index. Otherwise appends room for one value and
    // queues the property: outIndex is -1. The value's byte offset, or -1 when refused (other
    // types, or a full value buffer).
    int SetValueQueued(const Quellform::FastPropertyName& name, PropertyType type, std::uint32_t flags,
                       int& outIndex);
    // A vector through the queue, converted to linear for colours in the linear colour space.
    void SetVectorQueued(const Quellform::FastPropertyName& name, const Vector4f& value,
                         std::uint32_t flags = kSetNone);
    void SetFloatQueued(const Quellform::FastPropertyName& name, float value, std::uint32_t flags = kSetNone);
    void SetMatrixQueued(const Quellform::FastPropertyName& name, const Matrix4x4f& value);

    // Merges the queue into the arrays, queued properties after the existing ones of their
    // type in call order; values are not touched.
    void FlushQueue();
    std::size_t GetQueueLength() const { return m_Queue.size(); }

private:
    dynamic_array<QueuedProperty> m_Queue;
};
