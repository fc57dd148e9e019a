/*
 * Turns the members of a described "Mesh" into a built Mesh object, and can also produce an older
 * stored record for it. MemberReader checks numbers and arrays and keeps only the first error
 * message. ReadPart and ReadGeometry copy manifest values into a MeshGeometry. BuildMeshGeometry
 * checks the per-vertex counts, lays out the vertex channels and streams, packs each sub-mesh's
 * indices into one buffer and builds the blend shapes. When 'storedVersion' is 5,
 * BuildDescribedMesh also converts the built mesh into a LegacyMeshRecord and hands it back as the
 * replacement record.
 */
#include "tools/serializedfilewriter/MeshDescription.h"

#include "runtime/graphics/mesh/BlendShapes.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/utilities/Format.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"
#include "tools/serializedfilewriter/StoredRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// These are the member names that TakesMeshMember accepts. ReadGeometry skips names it does not
// handle without an error, so a name added here but not handled there would be accepted and
// ignored. "primitive" is also read separately, through FindMember.
const char* const kMembers[] = {"primitive", "vertices", "normals", "tangents", "colors", "uv0", "uv1", "uv2", "uv3",
                                "uvDimensions", "indices", "subMeshes", "indexFormat", "skin", "blendShapes", "streams",
                                "m_MeshCompression", "storedVersion"};

// ReadPart casts an entry's index straight to GfxPrimitiveType, so "lines" becomes 3. The order
// here must therefore follow that enum.
const char* const kTopologies[kPrimitiveTypeCount] = {"triangles", "strip", "quads", "lines", "linestrip", "points"};

// Holds the caller's error string by reference. Every check returns false on failure, so callers
// can chain them with ! and ||.
class MemberReader
{
public:
    explicit MemberReader(core::string& error) : m_Error(error) {}

    // Only the first message is kept. When a nested List fails and the caller then calls Fail with
    // a general form message, the more specific message from List survives.
    bool Fail(int line, const core::string& message)
    {
        if (m_Error.empty())
            m_Error = Format("line %d: %s", line, message.c_str());
        return false;
    }
    // Accepts only number values whose whole text parses with strtod and gives a finite result.
    // "1e999" overflows to infinity and is refused.
    bool Number(const ManifestValue& value, const char* what, double& out)
    {
        if (value.kind != ManifestValue::kNumber)
            return Fail(value.line, Format("%s takes numbers", what));
        char* end = nullptr;
        out = std::strtod(value.text.c_str(), &end);
        if (end == value.text.c_str() || *end != '\0' || !std::isfinite(out))
            return Fail(value.line, Format("%s does not read as a number for %s", value.text.c_str(), what));
        return true;
    }
    // Requires a whole number in the inclusive range [low, high]; 2.5 fails the floor test.
    // Because the bounds are doubles, limits such as 4294967295 are exact.
    bool Integer(const ManifestValue& value, const char* what, double low, double high, std::int64_t& out)
    {
        double number = 0;
        if (!Number(value, what, number))
            return false;
        if (number != std::floor(number) || number < low || number > high)
            return Fail(value.line, Format("%s does not fit %s", value.text.c_str(), what));
        out = static_cast<std::int64_t>(number);
        return true;
    }
    // The output is cleared first, so a failure leaves a partly filled list. When integral is
    // false, low and high are never used and only finiteness is checked. That is why callers pass
    // 0, 0 for float lists. Each element passes through double and is then cast to T.
    template <class T>
    bool List(const ManifestValue& value, const char* what, std::vector<T>& out, double low, double high,
              bool integral)
    {
        if (value.kind != ManifestValue::kList)
            return Fail(value.line, Format("%s is an array", what));
        out.clear();
        for (const ManifestValue& element : value.children)
        {
            double number = 0;
            if (integral)
            {
                std::int64_t whole = 0;
                if (!Integer(element, what, low, high, whole))
                    return false;
                number = static_cast<double>(whole);
            }
            else if (!Number(element, what, number))
                return false;
            out.push_back(static_cast<T>(number));
        }
        return true;
    }

private:
    core::string& m_Error;
};

// Fills one sub-mesh from a structure. Members that are missing keep the defaults of Part, and
// unknown members fail.
bool ReadPart(MemberReader& reader, const ManifestValue& value, MeshGeometry::Part& part)
{
    if (value.kind != ManifestValue::kStructure)
        return reader.Fail(value.line, "a sub-mesh is {topology: ..., indices: [...], baseVertex: N}");
    for (const ManifestValue& member : value.children)
    {
        if (member.name == "indices")
        {
            if (!reader.List(member, "'indices'", part.indices, 0, 4294967295.0, true))
                return false;
        }
        else if (member.name == "baseVertex")
        {
            std::int64_t base = 0;
            if (!reader.Integer(member, "'baseVertex'", 0, 4294967295.0, base))
                return false;
            part.baseVertex = static_cast<std::uint32_t>(base);
        }
        else if (member.name == "topology")
        {
            // A topology name takes priority. Otherwise a number from 0 to kPrimitiveTypeCount-1
            // is accepted, so "strip" and 1 both give the strip topology.
            int topology = -1;
            for (int t = 0; t < kPrimitiveTypeCount; ++t)
                if (member.kind == ManifestValue::kText && member.text == kTopologies[t])
                    topology = t;
            std::int64_t number = 0;
            if (topology < 0 && member.kind == ManifestValue::kNumber)
            {
                if (!reader.Integer(member, "'topology'", 0, kPrimitiveTypeCount - 1, number))
                    return false;
                topology = static_cast<int>(number);
            }
            if (topology < 0)
                return reader.Fail(member.line, "'topology' is triangles, strip, quads, lines, linestrip or points");
            part.topology = static_cast<GfxPrimitiveType>(topology);
        }
        else
            return reader.Fail(member.line, Format("a sub-mesh has no member '%s'", member.name.c_str()));
    }
    return true;
}

// 'primitive' is applied first, and the other members then follow in written order, each
// overriding what came before. For example, "primitive: cube, normals: [...]" replaces the cube's
// normals. 'indices' and 'subMeshes' both reassign geometry.subMeshes, so whichever comes later
// wins.
bool ReadGeometry(MemberReader& reader, const ManifestValue& members, MeshGeometry& geometry, int& compression,
                  int& storedVersion)
{
    if (const ManifestValue* primitive = members.FindMember("primitive"))
        if (primitive->kind != ManifestValue::kText || !MakePrimitiveGeometry(primitive->text, geometry))
            return reader.Fail(primitive->line, "'primitive' names cube, sphere, capsule, cylinder, plane, quad, "
                                                "icosahedron, icosphere or pyramid");
    for (const ManifestValue& member : members.children)
    {
        const core::string& name = member.name;
        std::vector<float>* floats = nullptr;
        if (name == "vertices")
            floats = &geometry.positions;
        else if (name == "normals")
            floats = &geometry.normals;
        else if (name == "tangents")
            floats = &geometry.tangents;
        // This loop runs for every name after the chain above, and only uv0 to uv3 match.
        for (int k = 0; k < 4; ++k)
            if (name == Format("uv%d", k).c_str())
                floats = &geometry.uv[k];
        if (floats != nullptr)
        {
            if (!reader.List(member, Format("'%s'", name.c_str()).c_str(), *floats, 0, 0, false))
                return false;
        }
        else if (name == "colors")
        {
            if (!reader.List(member, "'colors'", geometry.colors, 0, 255, true))
                return false;
        }
        else if (name == "uvDimensions")
        {
            std::vector<int> dimensions;
            if (!reader.List(member, "'uvDimensions'", dimensions, 1, 4, true))
                return false;
            // A list with fewer than four entries sets only the leading dimensions; [3], for
            // example, changes uv0 alone. The range 1 to 4 for each entry is checked inside List.
            if (dimensions.size() > 4)
                return reader.Fail(member.line, "'uvDimensions' gives at most four dimensions");
            std::copy(dimensions.begin(), dimensions.end(), geometry.uvDimensions);
        }
        else if (name == "indices")
        {
            // A flat 'indices' list replaces all sub-meshes with one default Part, which gets
            // triangles or whatever else the Part default is, and base vertex 0.
            geometry.subMeshes.assign(1, MeshGeometry::Part());
            if (!reader.List(member, "'indices'", geometry.subMeshes[0].indices, 0, 4294967295.0, true))
                return false;
        }
        else if (name == "subMeshes")
        {
            if (member.kind != ManifestValue::kList)
                return reader.Fail(member.line, "'subMeshes' is an array of sub-meshes");
            geometry.subMeshes.assign(member.children.size(), MeshGeometry::Part());
            for (std::size_t i = 0; i < member.children.size(); ++i)
                if (!ReadPart(reader, member.children[i], geometry.subMeshes[i]))
                    return false;
        }
        else if (name == "indexFormat")
        {
            std::int64_t width = 0;
            // The range check allows every value from 16 to 32. The explicit test then refuses
            // values such as 24.
            if (!reader.Integer(member, "'indexFormat'", 16, 32, width) || (width != 16 && width != 32))
                return reader.Fail(member.line, "'indexFormat' is 16 or 32");
            geometry.indices32 = width == 32;
        }
        else if (name == "skin")
        {
            if (member.kind != ManifestValue::kList)
                return reader.Fail(member.line, "'skin' is an array of {weights: [...], bones: [...]}");
            // Each entry needs exactly four weights and four bone indices, with bones from 0 to
            // 2147483647. If the List call already failed, the general form message does not
            // replace the specific one.
            geometry.skin.assign(member.children.size(), MeshGeometry::Weights());
            for (std::size_t v = 0; v < member.children.size(); ++v)
            {
                const ManifestValue& entry = member.children[v];
                const ManifestValue* weights = entry.FindMember("weights");
                const ManifestValue* bones = entry.FindMember("bones");
                std::vector<float> w;
                std::vector<std::int32_t> b;
                if (weights == nullptr || bones == nullptr || !reader.List(*weights, "'weights'", w, 0, 0, false) ||
                    !reader.List(*bones, "'bones'", b, 0, 2147483647.0, true) || w.size() != 4 || b.size() != 4)
                    return reader.Fail(entry.line, "a skin entry is {weights: [four numbers], bones: [four bones]}");
                std::copy(w.begin(), w.end(), geometry.skin[v].weight);
                std::copy(b.begin(), b.end(), geometry.skin[v].bone);
            }
        }
        else if (name == "blendShapes")
        {
            // Channels are appended rather than assigned, so two 'blendShapes' members add up.
            // Each frame needs 'weight' and 'vertices'; 'normals' and 'tangents' are optional. The
            // ±1e30 bounds are not applied, because these lists are not integral.
            const char* form = "'blendShapes' is an array of {name: \"...\", frames: [{weight: w, vertices: [...]}]}";
            if (member.kind != ManifestValue::kList)
                return reader.Fail(member.line, form);
            for (const ManifestValue& entry : member.children)
            {
                const ManifestValue* channelName = entry.FindMember("name");
                const ManifestValue* frames = entry.FindMember("frames");
                if (channelName == nullptr || channelName->kind != ManifestValue::kText || frames == nullptr ||
                    frames->kind != ManifestValue::kList)
                    return reader.Fail(entry.line, form);
                MeshGeometry::BlendChannel channel;
                channel.name = channelName->text;
                for (const ManifestValue& frameValue : frames->children)
                {
                    MeshGeometry::BlendFrame frame;
                    const ManifestValue* weight = frameValue.FindMember("weight");
                    const ManifestValue* deltas = frameValue.FindMember("vertices");
                    double number = 0;
                    if (weight == nullptr || deltas == nullptr || !reader.Number(*weight, "'weight'", number) ||
                        !reader.List(*deltas, "'vertices'", frame.positions, -1e30, 1e30, false))
                        return reader.Fail(frameValue.line, form);
                    frame.weight = static_cast<float>(number);
                    if (const ManifestValue* n = frameValue.FindMember("normals"))
                        if (!reader.List(*n, "'normals'", frame.normals, -1e30, 1e30, false))
                            return false;
                    if (const ManifestValue* t = frameValue.FindMember("tangents"))
                        if (!reader.List(*t, "'tangents'", frame.tangents, -1e30, 1e30, false))
                            return false;
                    channel.frames.push_back(std::move(frame));
                }
                geometry.blendShapes.push_back(std::move(channel));
            }
        }
        else if (name == "streams")
        {
            std::vector<std::uint32_t> masks;
            // Exactly four masks are required, one per vertex stream, each from 0 to 255.
            if (!reader.List(member, "'streams'", masks, 0, 255, true) || masks.size() != 4)
                return reader.Fail(member.line, "'streams' gives the channel masks of the four streams");
            for (int s = 0; s < 4; ++s)
                geometry.streams.channelMasks[s] = masks[s];
        }
        else if (name == "m_MeshCompression")
        {
            std::int64_t level = 0;
            if (!reader.Integer(member, "'m_MeshCompression'", 0, 3, level))
                return false;
            compression = static_cast<int>(level);
        }
        else if (name == "storedVersion")
        {
            std::int64_t version = 0;
            // Only 5 or 8 is accepted. BuildDescribedMesh starts from 8 when this member is
            // absent.
            if (!reader.Integer(member, "'storedVersion'", 5, 8, version) || (version != 5 && version != 8))
                return reader.Fail(member.line, "'storedVersion' is 5 or 8");
            storedVersion = static_cast<int>(version);
        }
    }
    return true;
}

// ---- The stored record of version 5 --------------------------------------------------------

// A sub-mesh as version 1 stores it: a strip flag in place of the topology, no base vertex.
struct LegacySubMesh
{
    std::uint32_t firstByte = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t isTriStrip = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    AABB localAABB;

    static const char* GetTypeString() { return "SubMesh"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The transfer calls below fix the order of the fields in the stored sub-mesh.
        transfer.SetVersion(1);
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(isTriStrip, "isTriStrip");
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(localAABB, "localAABB");
    }
};

// "ColorRGBA" version 2: the four bytes in memory order, which a reader of the other byte
// order finds as stored.
struct LegacyColor
{
    std::uint32_t rgba = 0;

    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // The value is swapped in advance only when writing with converted byte order. On reading,
        // or when writing in native order, it passes through unchanged.
        std::uint32_t stored = rgba;
        if (transfer.IsWriting() && transfer.ConvertEndianess())
            SwapEndianBytes(stored);
        transfer.Transfer(stored, "rgba");
    }
};

struct LegacyMeshRecord
{
    core::string name;
    std::vector<LegacySubMesh> subMeshes;
    std::uint8_t compression = 0;
    bool isReadable = true;
    bool keepVertices = false;
    bool keepIndices = false;
    std::vector<std::uint8_t> indexBuffer;
    std::vector<BoneWeights4> skin;
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv;
    std::vector<Vector2f> uv1;
    std::vector<Vector4f> tangents;
    std::vector<Vector3f> normals;
    std::vector<LegacyColor> colors;
    AABB localAABB;

    static const char* GetTypeString() { return "Mesh"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The fields are transferred in the stored order of version 5, with Align calls after the
        // runs of byte-sized fields and byte arrays.
        transfer.SetVersion(5);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(subMeshes, "m_SubMeshes");
        transfer.Align();
        transfer.Transfer(compression, "m_MeshCompression");
        transfer.Transfer(isReadable, "m_IsReadable");
        transfer.Transfer(keepVertices, "m_KeepVertices");
        transfer.Transfer(keepIndices, "m_KeepIndices");
        transfer.Align();
        // A local copy is swapped, so indexBuffer itself stays in native order. The pairwise swap
        // treats every two bytes as one 16-bit index, which is why BuildDescribedMesh refuses
        // 32-bit indices for version 5.
        std::vector<std::uint8_t> indices = indexBuffer;
        if (transfer.IsWriting() && transfer.ConvertEndianess())
            for (std::size_t i = 0; i + 1 < indices.size(); i += 2)
                std::swap(indices[i], indices[i + 1]);
        transfer.Transfer(indices, "m_IndexBuffer");
        transfer.Align();
        transfer.Transfer(skin, "m_Skin");
        transfer.Align();
        transfer.Transfer(vertices, "m_Vertices");
        transfer.Transfer(uv, "m_UV");
        transfer.Transfer(uv1, "m_UV1");
        transfer.Transfer(tangents, "m_Tangents");
        transfer.Transfer(normals, "m_Normals");
        transfer.Transfer(colors, "m_Colors");
        transfer.Transfer(localAABB, "m_LocalAABB");
    }
};

// Reinterprets a flat float array as vector types by copying bytes. For example, 9 floats become 3
// Vector3f. Any surplus is dropped by the division: 10 floats still give 3 Vector3f.
template <class T>
void FloatsAs(const std::vector<float>& floats, std::vector<T>& out)
{
    out.resize(floats.size() * sizeof(float) / sizeof(T));
    if (!out.empty())
        std::memcpy(static_cast<void*>(out.data()), floats.data(), out.size() * sizeof(T));
}

// Sub-meshes, flags, the index buffer, the skin and the bounds come from the built mesh. Vertex
// attributes come from the described floats, not from the mesh's interleaved vertex data. Of all
// topologies, only a strip sets isTriStrip; quads, lines and the rest become 0.
std::unique_ptr<SerializedFileWriter::Record> MakeLegacyRecord(const Mesh& mesh, const MeshGeometry& geometry)
{
    auto record = std::make_unique<StoredRecord<LegacyMeshRecord>>(43);
    LegacyMeshRecord& legacy = record->value;
    legacy.name = mesh.GetName();
    legacy.isReadable = mesh.CanAccessFromScript();
    legacy.keepVertices = mesh.GetKeepVertices();
    legacy.keepIndices = mesh.GetKeepIndices();
    for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
    {
        const SubMesh& from = mesh.GetSubMesh(i);
        LegacySubMesh to;
        to.firstByte = from.firstByte;
        to.indexCount = from.indexCount;
        to.isTriStrip = from.topology == kPrimitiveTriangleStrip ? 1 : 0;
        to.firstVertex = from.firstVertex;
        to.vertexCount = from.vertexCount;
        to.localAABB = from.localAABB;
        legacy.subMeshes.push_back(to);
    }
    const dynamic_array<std::uint8_t>& indices = mesh.GetMeshData().m_IndexBuffer;
    legacy.indexBuffer.assign(indices.begin(), indices.end());
    const dynamic_array<BoneWeights4>& skin = mesh.GetMeshData().m_Skinning.m_Skin;
    legacy.skin.assign(skin.begin(), skin.end());
    FloatsAs(geometry.positions, legacy.vertices);
    FloatsAs(geometry.uv[0], legacy.uv);
    FloatsAs(geometry.uv[1], legacy.uv1);
    FloatsAs(geometry.tangents, legacy.tangents);
    FloatsAs(geometry.normals, legacy.normals);
    // Each group of four color entries is packed into one rgba. BuildMeshGeometry has already
    // checked that there are four per vertex.
    for (std::size_t c = 0; c + 3 < geometry.colors.size(); c += 4)
    {
        LegacyColor color;
        std::memcpy(&color.rgba, &geometry.colors[c], 4);
        legacy.colors.push_back(color);
    }
    legacy.localAABB = mesh.GetLocalAABB();
    return record;
}

bool TakesMeshMember(const char* name)
{
    for (const char* member : kMembers)
        if (std::strcmp(member, name) == 0)
            return true;
    return false;
}

// The options parameter is unused. replacement is set only when storedVersion is 5; otherwise it
// is left as the caller passed it.
bool BuildDescribedMesh(Object& object, const ManifestValue& members, const SerializedFileWriter::Options&,
                        std::unique_ptr<SerializedFileWriter::Record>& replacement, core::string& error)
{
    Mesh& mesh = static_cast<Mesh&>(object);
    MeshGeometry geometry;
    int compression = 0;
    int storedVersion = 8;
    MemberReader reader(error);
    if (!ReadGeometry(reader, members, geometry, compression, storedVersion))
        return false;
    // A structure with no members leaves the Mesh object as it was and still succeeds.
    if (members.children.empty())
        return true;
    core::string reason;
    if (!BuildMeshGeometry(mesh, geometry, reason))
        return reader.Fail(members.children.front().line, reason);
    mesh.SetMeshCompression(static_cast<MeshCompression>(compression));
    if (storedVersion == 5)
    {
        // LegacyMeshRecord has no field for 32-bit indices or for uv2 and uv3, and it stores uv
        // and uv1 as Vector2f. Descriptions needing any of these are refused, as is any nonzero
        // compression.
        if (geometry.indices32 || compression != 0 || geometry.uvDimensions[0] != 2 || geometry.uvDimensions[1] != 2 ||
            !geometry.uv[2].empty() || !geometry.uv[3].empty())
            return reader.Fail(members.children.front().line,
                               "a record of version 5 holds 16-bit indices, no compression and two sets of "
                               "two-dimensional texture coordinates");
        replacement = MakeLegacyRecord(mesh, geometry);
    }
    return true;
}

// Copies perVertex values for each vertex into the interleaved buffer, starting at the stream
// offset plus the channel offset and stepping by the stream stride. An empty array skips its
// channel. It relies on the size checks in BuildMeshGeometry to keep the reads within values.
template <class T>
void WriteChannel(VertexData& vertices, ShaderChannel channel, const std::vector<T>& values, std::uint32_t perVertex)
{
    if (values.empty())
        return;
    const ChannelInfo& info = vertices.GetChannel(channel);
    const StreamInfo& stream = vertices.GetStream(info.stream);
    std::uint8_t* out = vertices.GetDataPtr() + stream.offset + info.offset;
    for (std::uint32_t v = 0; v < vertices.GetVertexCount(); ++v, out += stream.stride)
        std::memcpy(out, &values[static_cast<std::size_t>(v) * perVertex], perVertex * sizeof(T));
}
} // namespace

bool BuildMeshGeometry(Mesh& mesh, const MeshGeometry& geometry, core::string& error)
{
    // Positions come in triples. The vertex count used everywhere below is positions.size() / 3.
    if (geometry.positions.size() % 3 != 0)
    {
        error = "'vertices' gives three numbers a vertex";
        return false;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(geometry.positions.size() / 3);
    struct Check
    {
        const char* name;
        std::size_t size;
        std::size_t perVertex;
    };
    const Check checks[] = {{"normals", geometry.normals.size(), 3},
                            {"tangents", geometry.tangents.size(), 4},
                            {"colors", geometry.colors.size(), 4},
                            {"uv0", geometry.uv[0].size(), static_cast<std::size_t>(geometry.uvDimensions[0])},
                            {"uv1", geometry.uv[1].size(), static_cast<std::size_t>(geometry.uvDimensions[1])},
                            {"uv2", geometry.uv[2].size(), static_cast<std::size_t>(geometry.uvDimensions[2])},
                            {"uv3", geometry.uv[3].size(), static_cast<std::size_t>(geometry.uvDimensions[3])},
                            {"skin", geometry.skin.size(), 1}};
    // Each optional attribute must be empty or hold exactly perVertex × count values. For example,
    // 8 vertices with uvDimensions[0] = 2 need 16 uv0 values. A skin needs one entry per vertex.
    for (const Check& check : checks)
        if (check.size != 0 && check.size != check.perVertex * count)
        {
            error = Format("'%s' gives %zu values for %u vertices (%zu a vertex)", check.name, check.size, count,
                           check.perVertex);
            return false;
        }

    VertexChannelsLayout layout = VertexLayouts::kVertexChannelsDefault;
    // The channel mask is built from the arrays that are not empty, and each used texture
    // coordinate set also records its dimension in the layout.
    ShaderChannelMask channels = count != 0 ? kShaderChannelMaskVertex : 0;
    channels |= !geometry.normals.empty() ? kShaderChannelMaskNormal : 0;
    channels |= !geometry.tangents.empty() ? kShaderChannelMaskTangent : 0;
    channels |= !geometry.colors.empty() ? kShaderChannelMaskColor : 0;
    for (int k = 0; k < 4; ++k)
        if (!geometry.uv[k].empty())
        {
            channels |= 1u << (kShaderChannelTexCoord0 + k);
            layout.channels[kShaderChannelTexCoord0 + k].dimension = static_cast<std::uint8_t>(geometry.uvDimensions[k]);
        }

    SharedMeshData& data = mesh.GetWritableMeshData();
    data.m_Skinning.m_Skin.clear();
    for (const MeshGeometry::Weights& weights : geometry.skin)
    {
        BoneWeights4 entry;
        std::copy(weights.weight, weights.weight + 4, entry.weight);
        std::copy(weights.bone, weights.bone + 4, entry.boneIndex);
        data.m_Skinning.m_Skin.push_back(entry);
    }
    // When any stream mask is given, all four together must name exactly the channels present.
    // With only positions and normals, for instance, the masks may split those two channels across
    // streams but may name no other channel. When every mask is zero, the mesh computes its own
    // layout.
    const bool ownStreams = (geometry.streams.channelMasks[0] | geometry.streams.channelMasks[1] |
                             geometry.streams.channelMasks[2] | geometry.streams.channelMasks[3]) != 0;
    if (ownStreams && (geometry.streams.channelMasks[0] | geometry.streams.channelMasks[1] |
                       geometry.streams.channelMasks[2] | geometry.streams.channelMasks[3]) != channels)
    {
        error = Format("'streams' hold channels 0x%x; the mesh has 0x%x",
                       geometry.streams.channelMasks[0] | geometry.streams.channelMasks[1] |
                           geometry.streams.channelMasks[2] | geometry.streams.channelMasks[3],
                       channels);
        return false;
    }
    mesh.ResizeVertices(0, 0);
    mesh.ResizeVertices(count, channels, channels, layout,
                        ownStreams ? geometry.streams : mesh.CalculateStreamsLayout());
    VertexData& vertices = mesh.GetWritableMeshData().m_VertexData;
    WriteChannel(vertices, kShaderChannelVertex, geometry.positions, 3);
    WriteChannel(vertices, kShaderChannelNormal, geometry.normals, 3);
    WriteChannel(vertices, kShaderChannelTangent, geometry.tangents, 4);
    WriteChannel(vertices, kShaderChannelColor, geometry.colors, 4);
    for (int k = 0; k < 4; ++k)
        WriteChannel(vertices, static_cast<ShaderChannel>(kShaderChannelTexCoord0 + k), geometry.uv[k],
                     static_cast<std::uint32_t>(geometry.uvDimensions[k]));

    SharedMeshData& indexed = mesh.GetWritableMeshData();
    indexed.m_IndexFormat = geometry.indices32 ? kIndexFormat32 : kIndexFormat16;
    const std::uint32_t size = indexed.GetIndexSize();
    indexed.m_IndexBuffer.clear();
    indexed.m_SubMeshes.clear();
    // Indices of all sub-meshes are appended to one shared buffer, and firstByte is each
    // sub-mesh's byte offset into it. For example, with 16-bit indices a first sub-mesh of 6
    // indices puts the second at firstByte 12.
    for (std::size_t i = 0; i < geometry.subMeshes.size(); ++i)
    {
        const MeshGeometry::Part& part = geometry.subMeshes[i];
        SubMesh submesh;
        submesh.firstByte = static_cast<std::uint32_t>(indexed.m_IndexBuffer.size());
        submesh.indexCount = static_cast<std::uint32_t>(part.indices.size());
        submesh.topology = part.topology;
        submesh.baseVertex = part.baseVertex;
        std::uint32_t lowest = 0xFFFFFFFFu, highest = 0;
        for (std::uint32_t index : part.indices)
        {
            if (!geometry.indices32 && index > 0xFFFF)
            {
                error = Format("sub-mesh %zu has index %u, past 16 bits (indexFormat = 32)", i, index);
                return false;
            }
            // The sum is taken in 64 bits so that index + baseVertex cannot wrap. With 24 vertices
            // and base vertex 20, index 4 is already refused.
            if (static_cast<std::uint64_t>(index) + part.baseVertex >= count)
            {
                error = Format("sub-mesh %zu has index %u with base vertex %u, past its %u vertices", i, index,
                               part.baseVertex, count);
                return false;
            }
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
            const std::uint8_t* bytes = nullptr;
            const std::uint16_t half = static_cast<std::uint16_t>(index);
            // Index bytes are appended in host memory order. The 16-bit narrowing is lossless,
            // because larger values were refused above.
            bytes = size == 4 ? reinterpret_cast<const std::uint8_t*>(&index) : reinterpret_cast<const std::uint8_t*>(&half);
            indexed.m_IndexBuffer.insert(indexed.m_IndexBuffer.end(), bytes, bytes + size);
        }
        // firstVertex and vertexCount span the lowest to highest index and do not include
        // baseVertex. Indices 4, 7, 5 give firstVertex 4 and vertexCount 4. An empty sub-mesh
        // keeps the defaults of SubMesh.
        if (!part.indices.empty())
        {
            submesh.firstVertex = lowest;
            submesh.vertexCount = highest - lowest + 1;
        }
        indexed.m_SubMeshes.push_back(submesh);
    }
    if (!geometry.blendShapes.empty())
    {
        BlendShapeData shapes;
        for (const MeshGeometry::BlendChannel& channel : geometry.blendShapes)
        {
            BlendShapeChannel record;
            InitializeChannel(channel.name.c_str(), static_cast<std::int32_t>(shapes.shapes.size()),
                              static_cast<std::int32_t>(channel.frames.size()), record);
            for (std::size_t f = 0; f < channel.frames.size(); ++f)
            {
                const MeshGeometry::BlendFrame& frame = channel.frames[f];
                // Every frame needs three position deltas per vertex, and normals or tangents,
                // when given, need the same number.
                const std::size_t values = static_cast<std::size_t>(count) * 3;
                if (frame.positions.size() != values || (!frame.normals.empty() && frame.normals.size() != values) ||
                    (!frame.tangents.empty() && frame.tangents.size() != values))
                {
                    error = Format("blend shape '%s' frame %zu gives deltas for other than its %u vertices",
                                   channel.name.c_str(), f, count);
                    return false;
                }
                // Frame weights must rise strictly, and the first must be above 0. Weights 50 then
                // 100 pass; 0, or 100 then 100, fail.
                const float previous = f == 0 ? 0.0f : channel.frames[f - 1].weight;
                if (!(frame.weight > previous))
                {
                    error = Format("blend shape '%s' frame %zu has weight %g, not above %g", channel.name.c_str(), f,
                                   frame.weight, previous);
                    return false;
                }
                // An empty normals or tangents array is passed as null, not as a zero-length
                // pointer.
                auto vectors = [](const std::vector<float>& v)
                { return v.empty() ? nullptr : reinterpret_cast<const Vector3f*>(v.data()); };
                BlendShape stored;
                SetBlendShapeVertices(vectors(frame.positions), vectors(frame.normals), vectors(frame.tangents),
                                      shapes.vertices, stored, count);
                shapes.shapes.push_back(stored);
                shapes.fullWeights.push_back(frame.weight);
            }
            shapes.channels.push_back(record);
        }
        mesh.SwapBlendShapeData(shapes);
    }
    // Bounds are recomputed only after vertices, indices and blend shapes are all in place.
    mesh.RecalculateBounds();
    mesh.SetChannelsDirty(channels, true);
    return true;
}

void RegisterMeshDescription()
{
    // Pairs the member-name filter with the builder under the class name "Mesh".
    RegisterDescribedClassBuilder("Mesh", DescribedClassBuilder{TakesMeshMember, BuildDescribedMesh});
}
