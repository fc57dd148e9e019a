#pragma once
// Shared pieces of the mesh tests: the object model with the mesh classes and a component
// that records the mesh messages it gets, a null device that records every buffer call with
// the bytes it was given (made the main device for each test), and small mesh builders.

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/graphics/mesh/MeshFilter.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace meshtest
{
// A component that takes the three mesh messages and records them; it may unlink its own
// node while it is told the mesh goes.
class MeshUser : public Plenx::Component
{
    PLX_DECLARE_OBJECT(MeshUser, Plenx::Component)
    MeshUser(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode), node(this) {}

    ListNode<Object> node;
    std::vector<std::string> received;
    bool unlinkOnDelete = false;
};

struct BufferCall
{
    enum Kind
    {
        kCreate,
        kUpdate,
        kDelete,
    };
    Kind kind;
    GfxBuffer* buffer;
    GfxBufferDesc desc;
    GfxUpdateBufferFlags flags;
};

// The null device with every buffer call recorded and each buffer's bytes kept as last given.
class RecordingMeshDevice : public GfxDeviceNull
{
public:
    RecordingMeshDevice() : GfxDeviceNull(kMemGfxDevice) {}

    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags) override
    {
        GfxBuffer* buffer = GfxDeviceNull::CreateBuffer(desc, initData, flags);
        calls.push_back(BufferCall{BufferCall::kCreate, buffer, desc, flags});
        Keep(buffer, initData);
        return buffer;
    }
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override
    {
        calls.push_back(BufferCall{BufferCall::kUpdate, buffer, buffer->GetDesc(), flags});
        Keep(buffer, data);
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        calls.push_back(BufferCall{BufferCall::kDelete, buffer, buffer->GetDesc(), 0});
        bytes.erase(buffer);
        GfxDeviceNull::DeleteBuffer(buffer);
    }
    void SetBufferName(GfxBuffer* buffer, const char* name) override { names[buffer] = name; }
    void ReleaseSharedMeshData(SharedMeshDataBase* data) override
    {
        ++releasedMeshData;
        GfxDeviceNull::ReleaseSharedMeshData(data);
    }

    int Count(BufferCall::Kind kind) const
    {
        int n = 0;
        for (const BufferCall& call : calls)
            n += call.kind == kind;
        return n;
    }
    template <class T>
    std::vector<T> Contents(const GfxBuffer* buffer) const
    {
        const std::vector<std::uint8_t>& b = bytes.at(buffer);
        std::vector<T> values(b.size() / sizeof(T));
        std::memcpy(values.data(), b.data(), values.size() * sizeof(T));
        return values;
    }

    std::vector<BufferCall> calls;
    std::map<const GfxBuffer*, std::vector<std::uint8_t>> bytes;
    std::map<const GfxBuffer*, std::string> names;
    int releasedMeshData = 0;

private:
    void Keep(GfxBuffer* buffer, const void* data)
    {
        const std::size_t size = static_cast<std::size_t>(buffer->GetDesc().size);
        const auto* from = static_cast<const std::uint8_t*>(data);
        bytes[buffer] = from != nullptr ? std::vector<std::uint8_t>(from, from + size) : std::vector<std::uint8_t>(size);
    }
};

class MeshTest : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override;
    void RegisterMessageCallbacks() override;
    void SetUp() override;
    void TearDown() override;

    // A mesh of the positions (and normals, when given) with one sub-mesh of the indices.
    Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<std::uint32_t>& indices,
                   GfxPrimitiveType topology = kPrimitiveTriangles, bool indices32 = false);
    // A grid-free quad of four positions and the triangles 0 1 2, 0 2 3.
    Mesh* MakeQuadMesh() { return MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}); }
    MeshUser* MakeUser(Mesh& mesh);
    static std::vector<Vector3f> Positions(const Mesh& mesh);
    static std::vector<std::uint32_t> Indices(const Mesh& mesh);
    void Destroy(Object* object);

    RecordingMeshDevice* m_Device = nullptr;
};
} // namespace meshtest
