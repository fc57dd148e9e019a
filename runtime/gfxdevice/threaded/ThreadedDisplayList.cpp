/*
 * Gathers the shader values a recorded display list needs at each call and puts them into its
 * recorded bytes before the replay. FillValues walks the patch records kind by kind (floats,
 * vectors, matrices, texture bindings, buffer ids) and writes each value through a target.
 * StreamTarget appends the values to the command stream after a call command. InPlaceTarget writes
 * them straight into m_Bytes. On the replaying thread Patch reads the same blocks back in the same
 * kind order and copies each into its recorded place, so FillValues and Patch must agree on kind
 * order, on per-patch byte sizes and on skipping empty kinds.
 */
#include "runtime/gfxdevice/threaded/ThreadedDisplayList.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/TexEnv.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
// Bytes of one element of each patch kind: float, vector, matrix, texture binding, buffer id.
constexpr std::size_t kElementSize[GfxPatch::kTypeCount] = {4, 16, 64, sizeof(GfxTextureParam), 4};
// Texture bindings are copied as whole records into slots sized by kElementSize, so the record
// must stay exactly this size.
static_assert(sizeof(GfxTextureParam) == 16);

// Names at or above the first built-in bit count as built-ins; -1 is excluded explicitly, because
// as unsigned it would pass that test.
bool IsBuiltinName(std::int32_t name)
{
    return name != -1 && static_cast<std::uint32_t>(name) >= 0x40000000u;
}

// The top two bits of a built-in name pick its table; callers compare the result with the
// kBuiltin...PropertyBit constants.
std::uint32_t BuiltinKind(std::int32_t name)
{
    return static_cast<std::uint32_t>(name) & 0xC0000000u;
}

// The low 30 bits give the entry within that table.
int BuiltinIndex(std::int32_t name)
{
    return static_cast<int>(static_cast<std::uint32_t>(name) & 0x3FFFFFFFu);
}

// The elements of a value in a sheet's buffer at offset that lie inside the buffer.
std::uint32_t ElementsInside(const ShaderPropertySheet& sheet, std::size_t offset, std::uint32_t wanted,
                             std::size_t elementSize)
{
    const std::size_t size = sheet.GetValueBufferSize();
    // An offset at or past the end of the buffer yields no elements.
    if (offset >= size)
        return 0;
    // Only whole elements count. A 100-byte buffer, offset 80 and 16-byte elements give (100 - 80)
    // / 16 = 1, even if 4 were wanted.
    return static_cast<std::uint32_t>(std::min<std::size_t>(wanted, (size - offset) / elementSize));
}

// Copies up to the patch's element count of a value into destination; returns how many it
// wrote. A sheet property comes from the location recorded for it or, without one, from a
// look-up of its name; a built-in from the device's tables. Nothing is read outside them.
std::uint32_t PatchPropertyImpl(const GfxPatch& patch, std::uint8_t* destination, GfxPatch::Type kind,
                                std::size_t elementSize, const BuiltinShaderParamValues& builtins,
                                const ShaderPropertySheet& sheet)
{
    // elementsWritten is the number of elements the patch occupies in the parameter block; no more
    // is ever copied, whatever the source holds.
    const std::uint32_t expected = patch.elementsWritten;
    const void* source = nullptr;
    std::uint32_t available = 0;
    if (!IsBuiltinName(patch.nameIndex))
    {
        // A recorded source offset skips the look-up by name, but the bound still comes from the
        // sheet's current buffer size.
        if (patch.sourceIndex >= 0)
        {
            available = ElementsInside(sheet, static_cast<std::size_t>(patch.sourceIndex), patch.elementsAvailable,
                                       elementSize);
            source = sheet.GetValueBuffer() + patch.sourceIndex;
        }
        else if (sheet.GetPropertyCount() != 0)
        {
            Quellform::FastPropertyName name;
            name.index = patch.nameIndex;
            // The look-up is typed by the patch kind cast to the sheet's property type, so the two
            // enumerations must line up.
            const int i = sheet.FindPropertyIndex(name, static_cast<ShaderPropertySheet::PropertyType>(kind));
            if (i >= 0)
            {
                const std::uint32_t descriptor = sheet.GetDescriptor(i);
                const std::size_t offset = ShaderPropertySheet::GetOffset(descriptor);
                // The property's declared array size bounds the count first, then the buffer size
                // bounds it again.
                available = ElementsInside(sheet, offset, static_cast<std::uint32_t>(ShaderPropertySheet::GetArraySize(descriptor)),
                                           elementSize);
                source = sheet.GetValueBuffer() + offset;
            }
        }
    }
    else
    {
        const int index = BuiltinIndex(patch.nameIndex);
        const std::uint32_t table = BuiltinKind(patch.nameIndex);
        // A built-in is used only when the table in its name matches the patch kind and its index
        // lies inside that table. Anything else leaves available at zero, so the whole patch is
        // filled as missing.
        if (kind == GfxPatch::kTypeVector && table == static_cast<std::uint32_t>(kBuiltinVectorPropertyBit) &&
            index < kShaderVecBuiltinCount)
        {
            const auto param = static_cast<BuiltinShaderVectorParam>(index);
            source = &builtins.GetVectorParam(param);
            // The count is capped at the entries left in the table from this index, so an array
            // near the end is never read past it. Index 10 of 12 with an array size of 4 gives 2.
            available = static_cast<std::uint32_t>(
                std::min(GetBuiltinVectorParamArraySize(param), static_cast<int>(kShaderVecBuiltinCount) - index));
        }
        else if (kind == GfxPatch::kTypeMatrix && table == static_cast<std::uint32_t>(kBuiltinMatrixPropertyBit) &&
                 index < kShaderMatBuiltinCount)
        {
            const auto param = static_cast<BuiltinShaderMatrixParam>(index);
            source = &builtins.GetMatrixParam(param);
            available = static_cast<std::uint32_t>(
                std::min(GetBuiltinMatrixParamArraySize(param), static_cast<int>(kShaderMatBuiltinCount) - index));
        }
    }
    // written never exceeds what the patch holds, so destination never gets more than PatchBytes
    // reserved for it.
    const std::uint32_t written = std::min(available, expected);
    if (written != 0)
        std::memcpy(destination, source, written * elementSize);
    return written;
}

// What a missing element becomes: zeros, and the identity for matrices.
void FillMissing(std::uint8_t* destination, GfxPatch::Type kind, std::uint32_t from, std::uint32_t count)
{
    // Elements from 'from' up to 'count' are set; nothing is written when from equals count.
    if (kind != GfxPatch::kTypeMatrix)
    {
        std::memset(destination + from * kElementSize[kind], 0, (count - from) * kElementSize[kind]);
        return;
    }
    // A patch expecting 3 matrices that found 1 gets identities in elements 1 and 2.
    Matrix4x4f identity;
    identity.SetIdentity();
    for (std::uint32_t i = from; i < count; ++i)
        std::memcpy(destination + i * sizeof(Matrix4x4f), identity.GetPtr(), sizeof(Matrix4x4f));
}

void PrepareTexturePatch(const GfxPatch& patch, const BuiltinShaderParamValues& builtins,
                         const ShaderPropertySheet& sheet, std::uint8_t* destination)
{
    GfxTextureParam record;
    const int textureIndex = static_cast<int>(patch.textureIndex);
    const int samplerIndex = patch.samplerIndex;
    const Quellform::TexEnv* env = nullptr;
    // A texture built-in is taken only from the tex-env table, and only within that table's count.
    if (IsBuiltinName(patch.nameIndex) && BuiltinKind(patch.nameIndex) == static_cast<std::uint32_t>(kBuiltinTexEnvPropertyBit))
    {
        if (BuiltinIndex(patch.nameIndex) < kShaderTexEnvBuiltinCount)
            env = &builtins.GetTexEnvParam(BuiltinIndex(patch.nameIndex));
    }
    else if (patch.sourceIndex >= 0 &&
             ElementsInside(sheet, static_cast<std::size_t>(patch.sourceIndex), 1, sizeof(Quellform::TexEnv)) == 1)
        env = reinterpret_cast<const Quellform::TexEnv*>(sheet.GetValueBuffer() + patch.sourceIndex);
    // Sheet textures come only from a recorded source offset with a whole TexEnv inside the
    // buffer; there is no look-up by name. Without a usable env, the record is zeroed but keeps
    // the patch's texture and sampler slots.
    if (env != nullptr)
        PrepareGpuTextureParam(*env, textureIndex, samplerIndex, false, &record);
    else
    {
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        record.textureIndex = textureIndex;
        record.samplerIndex = samplerIndex;
    }
    std::memcpy(destination, &record, sizeof(record));
}

// A buffer id comes from the recorded offset when there is one, or else from a typed look-up by
// name. Every failure yields zero, so the slot is never left unset.
std::uint32_t BufferPatchValue(const GfxPatch& patch, const ShaderPropertySheet& sheet)
{
    std::uint32_t value = 0;
    if (patch.sourceIndex >= 0)
    {
        if (ElementsInside(sheet, static_cast<std::size_t>(patch.sourceIndex), 1, 4) == 1)
            std::memcpy(&value, sheet.GetValueBuffer() + patch.sourceIndex, 4);
        return value;
    }
    if (sheet.GetPropertyCount() == 0)
        return 0;
    Quellform::FastPropertyName name;
    name.index = patch.nameIndex;
    const int i = sheet.FindPropertyIndex(name, ShaderPropertySheet::kBuffer);
    if (i < 0)
        return 0;
    const std::size_t offset = ShaderPropertySheet::GetOffset(sheet.GetDescriptor(i));
    if (ElementsInside(sheet, offset, 1, 4) == 1)
        std::memcpy(&value, sheet.GetValueBuffer() + offset, 4);
    return value;
}

// The bytes one patch takes in a call's parameter block.
std::size_t PatchBytes(const GfxPatch& patch, int kind)
{
    // Floats, vectors and matrices take elementsWritten elements; texture and buffer patches
    // always take one element. A vector patch of 3 takes 48 bytes, a texture patch 16.
    return kind < GfxPatch::kTypeTexture ? patch.elementsWritten * kElementSize[kind] : kElementSize[kind];
}

// The bytes of each patch kind in a call's parameter block (the kind's total of elements).
std::size_t BlockBytes(const GfxPatchInfo& patches, int kind)
{
    // The sum is the size of the kind's block in the stream, and Patch reads exactly this many
    // bytes for the kind.
    std::size_t bytes = 0;
    for (const GfxPatch& patch : patches.patches[kind])
        bytes += PatchBytes(patch, kind);
    return bytes;
}
} // namespace

// Values go one after another into a call's parameter block in the stream.
struct ThreadedDisplayList::StreamTarget
{
    ThreadedStreamBuffer& stream;
    std::uint8_t* cursor = nullptr;

    void BeginKind(std::size_t bytes)
    {
        // Reserves the whole kind's block in one piece, 4-byte aligned, and nothing for an empty
        // kind. This matches Patch, which skips kinds whose total is zero.
        cursor = bytes != 0 ? static_cast<std::uint8_t*>(stream.GetWriteDataPointer(static_cast<std::uint32_t>(bytes), 4))
                            : nullptr;
    }
    std::uint8_t* At(const GfxPatch&, std::size_t bytes)
    {
        // Values are laid out back to back in patch order. The recorded offset is not used here,
        // because Patch puts each value in its place.
        std::uint8_t* at = cursor;
        cursor += bytes;
        return at;
    }
};

// Values go straight to their places in the recorded bytes; a place outside them is skipped.
struct ThreadedDisplayList::InPlaceTarget
{
    dynamic_array<std::uint8_t>& bytes;

    void BeginKind(std::size_t) {}
    std::uint8_t* At(const GfxPatch& patch, std::size_t length)
    {
        // Written as two comparisons so that bufferOffset plus length cannot wrap around.
        if (patch.bufferOffset > bytes.size() || length > bytes.size() - patch.bufferOffset)
            return nullptr;
        return bytes.data() + patch.bufferOffset;
    }
};

ThreadedDisplayList::ThreadedDisplayList(GfxDeviceClient& client, const void* bytes, std::uint32_t size,
                                         const GfxDeviceClient::DisplayListContext& recorded)
    : GfxDisplayList(kMemGfxDevice), m_Client(client), m_Bytes(kMemDynamicArray), m_Patches(recorded.patchInfo),
      m_ShadersSet(recorded.shadersSet), m_StencilRef(recorded.stencilRef)
{
    // The bytes are copied, so the list does not depend on the recording's buffer afterwards.
    const std::uint8_t* first = static_cast<const std::uint8_t*>(bytes);
    m_Bytes.assign(first, first + size);
    std::copy(std::begin(recorded.shaderActive), std::end(recorded.shaderActive), std::begin(m_ShaderActive));
}

ThreadedDisplayList::~ThreadedDisplayList() = default;

template <class Target>
void ThreadedDisplayList::FillValues(const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins,
                                     Target& target) const
{
    // Kinds go in the order Patch reads them. Each patch gets a destination, the elements that
    // were found and a fill for the rest.
    for (int kind = GfxPatch::kTypeFloat; kind <= GfxPatch::kTypeMatrix; ++kind)
    {
        const auto type = static_cast<GfxPatch::Type>(kind);
        target.BeginKind(BlockBytes(m_Patches, kind));
        for (const GfxPatch& patch : m_Patches.patches[kind])
        {
            std::uint8_t* destination = target.At(patch, PatchBytes(patch, kind));
            // A null destination means there is no place to write this patch, so it is skipped.
            if (destination == nullptr)
                continue;
            const std::uint32_t written = PatchPropertyImpl(patch, destination, type, kElementSize[kind], builtins, sheet);
            FillMissing(destination, type, written, patch.elementsWritten);
        }
    }
    // Texture and buffer kinds need no missing-fill: their helpers always write a full record or a
    // zero value.
    target.BeginKind(BlockBytes(m_Patches, GfxPatch::kTypeTexture));
    for (const GfxPatch& patch : m_Patches.patches[GfxPatch::kTypeTexture])
        if (std::uint8_t* destination = target.At(patch, sizeof(GfxTextureParam)))
            PrepareTexturePatch(patch, builtins, sheet, destination);
    target.BeginKind(BlockBytes(m_Patches, GfxPatch::kTypeBuffer));
    for (const GfxPatch& patch : m_Patches.patches[GfxPatch::kTypeBuffer])
        if (std::uint8_t* destination = target.At(patch, 4))
        {
            const std::uint32_t value = BufferPatchValue(patch, sheet);
            std::memcpy(destination, &value, 4);
        }
}

void ThreadedDisplayList::Call(const ShaderPropertySheet& properties)
{
    GfxDeviceClient& client = m_Client;
    const BuiltinShaderParamValues& builtins = client.GetBuiltinParamValues();
    // m_Serialize picks the path: either the values go through the command queue, or this thread
    // patches the bytes and runs them itself.
    if (client.m_Serialize)
    {
        // A call inside a recording would replay with the values of this moment and drop a
        // reference at every replay: the recording runs once and is not kept.
        if (client.m_CurrentContext == &client.m_RecordingContext)
            client.MarkNotReplayable();
        // The thread that replays drops this reference afterwards.
        AddRef();
        ThreadedStreamBuffer& stream = *client.m_CommandQueue;
        client.WriteCommand(kGfxCmd_CallDisplayList);
        // The list's address goes right after the command, followed by the value blocks that
        // FillValues writes.
        gfxstream::Write<const ThreadedDisplayList*>(stream, this);
        StreamTarget target{stream};
        FillValues(properties, builtins, target);
        client.SubmitCommands();
    }
    else
    {
        // This thread holds the real device (or there is no render thread): patch and replay now.
        InPlaceTarget target{m_Bytes};
        FillValues(properties, builtins, target);
        // The values patched into m_Bytes stay there after the replay until the next call
        // overwrites them.
        client.GetWorker()->RunRecordedCommands(m_Bytes.data(), GetSize());
    }
    // The recording's active shader stages become the current context's, as if its commands had
    // set them on this thread.
    if (m_ShadersSet)
        std::copy(std::begin(m_ShaderActive), std::end(m_ShaderActive), std::begin(client.m_CurrentContext->shaderActive));
    client.SetStencilRefWhenStencilWasSkipped(m_StencilRef);
}

void ThreadedDisplayList::Patch(ThreadedStreamBuffer& stream)
{
    // Reads the blocks from the stream in the order FillValues wrote them, kind by kind, each
    // patch's slice in turn.
    InPlaceTarget target{m_Bytes};
    for (int kind = 0; kind < GfxPatch::kTypeCount; ++kind)
    {
        const std::size_t bytes = BlockBytes(m_Patches, kind);
        // An empty kind has no block in the stream, because StreamTarget::BeginKind reserved none
        // for it.
        if (bytes == 0)
            continue;
        const std::uint8_t* block =
            static_cast<const std::uint8_t*>(stream.GetReadDataPointer(static_cast<std::uint32_t>(bytes), 4));
        for (const GfxPatch& patch : m_Patches.patches[kind])
        {
            const std::size_t length = PatchBytes(patch, kind);
            if (std::uint8_t* destination = target.At(patch, length))
                std::memcpy(destination, block, length);
            // The read position moves on even for a skipped patch, so later patches stay aligned
            // with what was written.
            block += length;
        }
    }
}
