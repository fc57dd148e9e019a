/*
 * Implements the mesh test fixture by registering the mesh, mesh filter and recording-user classes
 * and routing the three mesh messages on MeshUser to one recording callback. It also installs a
 * RecordingMeshDevice as the graphics device around each test. The builders create mesh objects
 * with Object::Produce and fill the writable record directly, and the readers turn a mesh's record
 * back into plain vectors for comparison. SetUp and TearDown must stay paired: the device made in
 * SetUp is detached before it is freed, and the graphics caps are reset on both sides so edited
 * values do not carry into the next test.
 */
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/baseclasses/MessageIdentifier.h"

// Registers MeshUser in the meshtest namespace so MakeUser can create it through Object::Produce
// by its type.
PLX_IMPLEMENT_CLASS_IN_NAMESPACE(meshtest, MeshUser, 9950, kClassNoFlags)

namespace meshtest
{
namespace
{
// One callback serves all three registrations below. The receiver is the MeshUser the message was
// sent to, and each message's name is appended to its received list, so tests can compare the
// exact order of messages.
void Record(void* receiver, int messageID, MessageData& data)
{
    MeshUser& user = *static_cast<MeshUser*>(receiver);
    // Maps the numeric ID back to its identifier only to get the name that tests compare, such as
    // "OnDidModifyMesh".
    const MessageIdentifier& message = MessageHandler::MessageIDToMessageIdentifier(messageID);
    // Every one of these messages must carry the Mesh pointer as its payload. A failed check marks
    // the test failed, but the name is still recorded.
    EXPECT_EQ(data.type, TypeOf<Mesh>());
    EXPECT_NE(data.GetData<Mesh*>(), nullptr);
    user.received.push_back(message.name);
    // The user unlinks only on the delete message, and only when the test sets unlinkOnDelete.
    // This lets a test check that the mesh's loop over its users keeps going when a user removes
    // itself while being told.
    if (messageID == kDidDeleteMesh.messageID && user.unlinkOnDelete)
        user.node.RemoveFromList();
}
} // namespace

// Overrides the base fixture's hook. These are the three classes the mesh tests create through
// Object::Produce.
void MeshTest::RegisterExtraClasses()
{
    RegisterClass<Mesh>();
    RegisterClass<MeshFilter>();
    RegisterClass<MeshUser>();
}

// All three messages go to Record. The two modify messages pass nullptr as the last argument, and
// the delete message passes the Mesh type.
void MeshTest::RegisterMessageCallbacks()
{
    MessageHandler& handler = MessageHandler::Get();
    handler.RegisterMessageCallback(TypeOf<MeshUser>(), kDidModifyMesh, Record, nullptr);
    handler.RegisterMessageCallback(TypeOf<MeshUser>(), kDidModifyBounds, Record, nullptr);
    handler.RegisterMessageCallback(TypeOf<MeshUser>(), kDidDeleteMesh, Record, TypeOf<Mesh>());
}

void MeshTest::SetUp()
{
    // The base setup runs first, so the object model exists before the caps are edited and the
    // device is swapped.
    ObjectModelTest::SetUp();
    ResetGraphicsCaps();
    // After the reset, every vertex-format dimension entry in the caps is set to 15.
    for (std::uint32_t& dimensions : GetGraphicsCaps().vertexFormatDimensions)
        dimensions = 15;
    // The fixture owns this device, and TearDown frees it with the same memory label.
    m_Device = PLX_NEW(RecordingMeshDevice, kMemGfxDevice)();
    SetGfxDevice(m_Device);
}

void MeshTest::TearDown()
{
    // The device is detached before it is deleted, so the global device pointer never refers to
    // freed memory.
    SetGfxDevice(nullptr);
    PLX_DELETE(m_Device, kMemGfxDevice);
    // The caps are reset again so the value 15 written in SetUp does not reach later tests.
    ResetGraphicsCaps();
    ObjectModelTest::TearDown();
}

Mesh* MeshTest::MakeMesh(const std::vector<Vector3f>& positions, const std::vector<std::uint32_t>& indices,
                         GfxPrimitiveType topology, bool indices32)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                     kProduceOnMainThread));
    mesh->SetName("test mesh");
    // The resize comes first: it sets the vertex count and a position-only layout, which gives the
    // copies below a stride to step by.
    mesh->ResizeVertices(static_cast<std::uint32_t>(positions.size()), kShaderChannelMaskVertex);
    VertexData& vertices = mesh->GetWritableMeshData().m_VertexData;
    for (std::size_t v = 0; v < positions.size(); ++v)
        std::memcpy(vertices.GetDataPtr() + v * vertices.GetStream(0).stride, &positions[v], 12);
    SharedMeshData& data = mesh->GetWritableMeshData();
    data.m_IndexFormat = indices32 ? kIndexFormat32 : kIndexFormat16;
    for (std::uint32_t index : indices)
    {
        // Truncates each index to 16 bits for the narrow format. With indices32 false, an index of
        // 70000 would be stored as 4464.
        const std::uint16_t half = static_cast<std::uint16_t>(index);
        const std::uint8_t* bytes =
            indices32 ? reinterpret_cast<const std::uint8_t*>(&index) : reinterpret_cast<const std::uint8_t*>(&half);
        // Appends each index in host byte order, 2 or 4 bytes at a time. For example, {0, 1, 2} in
        // the 16-bit format grows the buffer to 6 bytes.
        data.m_IndexBuffer.insert(data.m_IndexBuffer.end(), bytes, bytes + (indices32 ? 4 : 2));
    }
    // Fills the single sub-mesh a new mesh starts with, and leaves its firstByte unchanged.
    SubMesh& submesh = data.m_SubMeshes[0];
    submesh.indexCount = static_cast<std::uint32_t>(indices.size());
    submesh.topology = topology;
    submesh.vertexCount = static_cast<std::uint32_t>(positions.size());
    // Bounds are computed last, once all the positions are in place.
    mesh->RecalculateBounds();
    return mesh;
}

// Links the user's node into the mesh's object-user list so the mesh's messages reach it. The user
// is a separate object, so tests must Destroy it themselves.
MeshUser* MeshTest::MakeUser(Mesh& mesh)
{
    MeshUser* user = static_cast<MeshUser*>(Object::Produce(TypeOf<MeshUser>(), TypeOf<MeshUser>(), 0,
                                                             kMemBaseObject, kProduceOnMainThread));
    mesh.GetObjectUsers().push_back(user->node);
    return user;
}

// The vector is sized to the vertex count, then filled by the mesh's own extraction.
std::vector<Vector3f> MeshTest::Positions(const Mesh& mesh)
{
    std::vector<Vector3f> positions(mesh.GetVertexCount());
    mesh.ExtractVertexArray(positions.data());
    return positions;
}

// Decodes the raw index bytes at the width the mesh's format gives. The loop bounds drop any
// trailing bytes too few for a whole index.
std::vector<std::uint32_t> MeshTest::Indices(const Mesh& mesh)
{
    const dynamic_array<std::uint8_t>& bytes = mesh.GetMeshData().m_IndexBuffer;
    std::vector<std::uint32_t> indices;
    if (mesh.GetIndexFormat() == kIndexFormat32)
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        {
            std::uint32_t value;
            std::memcpy(&value, &bytes[i], 4);
            indices.push_back(value);
        }
    else
        for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2)
        {
            std::uint16_t value;
            std::memcpy(&value, &bytes[i], 2);
            indices.push_back(value);
        }
    return indices;
}

void MeshTest::Destroy(Object* object)
{
    DestroySingleObject(object);
}
} // namespace meshtest
