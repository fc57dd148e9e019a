/*
 * Feeds one input through the type-tree readers and the safe and streamed object readers. An input
 * is a mode byte (low two bits the tree form, bit 2 byte swapping), a 32-bit tree size, the tree
 * bytes and then the object's bytes. RunOneInput splits it and reads the tree. It streams the data
 * into a FuzzTarget only when the tree matches the current layout unswapped, walks every node, and
 * always runs the safe reader against the stored tree. MakeSeeds builds valid inputs from three
 * layouts of one class, with MakeInput laying them out exactly as RunOneInput splits them.
 */
#include "runtime/serialize/persistentmanager/fuzz/SerializeFuzzEntry.h"

#include "runtime/baseclasses/PPtr.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/math/AnimationCurve.h"
#include "runtime/math/Gradient.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"

#include <cstring>
#include <map>
#include <set>

namespace serializefuzz
{
namespace
{
// Every kind of field the readers know: basic values of each width, strings, vectors of
// plain and of variable-size elements, nested containers, maps, sets, fixed-length arrays,
// typeless data, resource references, object references and the math types.
struct Nested
{
    core::string name;
    std::vector<std::int16_t> shorts;
    Vector3f position;
    static const char* GetTypeString() { return "Nested"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(shorts, "shorts");
        transfer.Transfer(position, "position");
    }
};

struct FuzzTarget
{
    bool flag = true;
    std::uint8_t byte = 7;
    std::int32_t count = -3;
    float weight = 0.5f;
    double precise = 2.25;
    std::uint64_t big = 0x1122334455667788ull;
    core::string label{"fuzz"};
    dynamic_array<float> floats{1.0f, 2.0f, 3.0f};
    std::vector<core::string> names{core::string("a"), core::string("bc")};
    std::vector<Nested> nested{Nested(), Nested()};
    std::map<core::string, std::int32_t> table{{core::string("k"), 1}, {core::string("key"), 2}};
    std::set<std::uint16_t> numbers{1, 2, 300};
    std::int32_t fixed[3] = {4, 5, 6};
    std::vector<std::uint8_t> blob{1, 2, 3, 4, 5};
    StreamingInfo streaming;
    PPtr<Object> reference;
    Quaternionf rotation{0, 0, 0, 1};
    Matrix4x4f matrix = Matrix4x4f::identity;
    AnimationCurve curve;
    Gradient gradient;

    static const char* GetTypeString() { return "FuzzTarget"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The class version 3 is recorded at the root of the generated tree.
        transfer.SetVersion(3);
        transfer.Transfer(flag, "flag");
        transfer.Transfer(byte, "byte");
        // After flag and byte, 2 bytes in all, the alignment pads 2 more so count starts at offset
        // 4.
        transfer.Align();
        transfer.Transfer(count, "count");
        transfer.Transfer(weight, "weight");
        transfer.Transfer(precise, "precise");
        transfer.Transfer(big, "big");
        transfer.Transfer(label, "label");
        transfer.Transfer(floats, "floats");
        transfer.Transfer(names, "names");
        transfer.Transfer(nested, "nested");
        transfer.Transfer(table, "table");
        transfer.Transfer(numbers, "numbers");
        transfer.Transfer(fixed, "fixed");
        // The blob is a typeless size followed by raw bytes; when reading, the size read first
        // resizes the vector before the raw bytes are copied into blob.data().
        unsigned blobSize = static_cast<unsigned>(blob.size());
        transfer.TransferTypeless(&blobSize, "blob");
        if (transfer.IsReading())
            blob.resize(blobSize);
        transfer.TransferTypelessData(blobSize, blob.data());
        transfer.TransferResourceImage(kStreamingResourceImage, "streaming", streaming);
        transfer.Transfer(reference, "reference");
        transfer.Transfer(rotation, "rotation");
        transfer.Transfer(matrix, "matrix");
        transfer.Transfer(curve, "curve");
        transfer.Transfer(gradient, "gradient");
    }
};

// An older layout of the same class: renamed, retyped, reordered and dropped fields.
struct FuzzTargetOld
{
    std::int32_t count = 9;
    std::uint8_t weight = 3;
    core::string title{"older"};
    std::vector<core::string> names{core::string("x")};
    std::int16_t fixed[4] = {1, 2, 3, 4};
    bool flag = false;
    static const char* GetTypeString() { return "FuzzTarget"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(count, "count");
        transfer.Transfer(weight, "weight");
        transfer.Transfer(title, "title");
        transfer.Transfer(names, "names");
        transfer.Transfer(fixed, "fixed");
        transfer.Transfer(flag, "flag");
        // The trailing alignment pads after the single-byte flag, so the stream ends on a 4-byte
        // boundary.
        transfer.Align();
    }
};

// A layout whose fields are all multiples of 4 bytes: its data needs no alignment, as the
// data of files whose trees carry no meta flags (the older form of version 3).
struct FuzzTargetPlain
{
    std::int32_t count = 5;
    float weight = 1.5f;
    dynamic_array<float> floats{4.0f, 5.0f};
    Quaternionf rotation{0.5f, 0.5f, 0.5f, 0.5f};
    std::int32_t fixed[3] = {7, 8, 9};
    static const char* GetTypeString() { return "FuzzTarget"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(count, "count");
        transfer.Transfer(weight, "weight");
        transfer.Transfer(floats, "floats");
        transfer.Transfer(rotation, "rotation");
        transfer.Transfer(fixed, "fixed");
    }
};

bool SilenceConsole(LogType, const char*, va_list)
{
    return false;
}

void PrepareOnce()
{
    // A function-local static runs the setup once, even when called from both entry points.
    static const bool s_Prepared = [] {
        // The readers log on malformed data; routing logs to a handler that drops them and turning
        // off stack traces keeps each run quiet.
        SetLogEntryHandler(SilenceConsole);
        SetStackTraceLogType(kStackTraceLogNone);
        InitializeStdConverters();
        return true;
    }();
    (void)s_Prepared;
}

std::uint32_t ReadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    // memcpy reads an unaligned value in host byte order; the swap bit never applies to the tree
    // size.
    std::memcpy(&v, p, 4);
    return v;
}

bool ReadTree(TypeTree& tree, int form, bool swap, const std::uint8_t* begin, const std::uint8_t* end)
{
    const std::uint8_t* cursor = begin;
    switch (form)
    {
    case 0:
        return tree.BlobRead(cursor, end, 17, swap);
    default:
    {
        // Form 1 reads the older tree format at version 9, form 2 at version 3 and form 3 at
        // version 2; form 0 is the blob format at version 17.
        const int version = form == 1 ? 9 : form == 2 ? 3 : 2;
        return swap ? ReadTypeTreeImplSwapped(tree, tree.Root(), cursor, end, version)
                    : ReadTypeTreeImpl(tree, tree.Root(), cursor, end, version);
    }
    }
}

template <class T>
std::vector<std::uint8_t> Write(T& value)
{
    dynamic_array<std::uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    StreamedBinaryWrite<false> writer;
    writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
    // The root is transferred as "Base", the same name both readers are given; the result of
    // CompleteWriting is ignored.
    writer.Transfer(value, "Base");
    (void)writer.GetCachedWriter().CompleteWriting();
    return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
}

std::vector<std::uint8_t> MakeInput(int form, bool swap, const TypeTree& tree, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> treeBytes;
    if (form == 0)
        treeBytes = serializetest::WriteTypeTreeBlob(tree, swap);
    else
        serializetest::WriteTypeTreeOldForm(tree.Root(), treeBytes, form == 1 ? 9 : form == 2 ? 3 : 2, swap);
    std::vector<std::uint8_t> input;
    // Mode byte as RunOneInput decodes it: form 2 swapped gives 2 | 4 = 6.
    input.push_back(static_cast<std::uint8_t>(form | (swap ? 4 : 0)));
    // The size is always stored unswapped, matching ReadU32.
    serializetest::AppendValue(input, static_cast<std::uint32_t>(treeBytes.size()), false);
    input.insert(input.end(), treeBytes.begin(), treeBytes.end());
    // Swapping follows the tree's field types, so each value is stored in the other byte order.
    const std::vector<std::uint8_t> stored = swap ? serializetest::SwapStreamByTree(tree, data) : data;
    input.insert(input.end(), stored.begin(), stored.end());
    return input;
}
} // namespace

int RunOneInput(const std::uint8_t* data, std::size_t size)
{
    PrepareOnce();
    // Fewer than 5 bytes cannot hold the mode byte and the size, so the input is ignored.
    if (size < 5)
        return 0;
    const int form = data[0] & 3;
    const bool swap = (data[0] & 4) != 0;
    const std::uint32_t treeSize = ReadU32(data + 1);
    // Comparing against size - 5 cannot overflow, where treeSize + 5 could: with size 10, any
    // treeSize above 5 is refused.
    if (treeSize > size - 5)
        return 0;
    const std::uint8_t* treeBegin = data + 5;
    const std::uint8_t* objectBegin = treeBegin + treeSize;
    // Whatever follows the tree is object data, possibly none.
    const std::size_t objectSize = size - 5 - treeSize;

    // The object's bytes in an array of their own, so that any read outside them is seen.
    dynamic_array<std::uint8_t> objectBytes(objectBegin, objectBegin + objectSize);
    MemoryCacheReader cacher(objectBytes);

    TypeTree tree;
    // A tree that fails to read ends the run before any object is read.
    if (!ReadTree(tree, form, swap, treeBegin, objectBegin))
        return 0;

    // As the file reader does: data stored under the current layout in the current byte
    // order goes through the streamed reader, which trusts nothing of it but the layout.
    FuzzTarget current;
    const TypeTree currentTree = serializetest::GenerateTree(current);
    // Swapped data never goes to the streamed reader, which is set up here without byte swapping.
    if (!swap && IsStreamedBinaryCompatible(tree, currentTree))
    {
        FuzzTarget target;
        StreamedBinaryRead<false> reader;
        reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, objectBytes.size());
        reader.Transfer(target, "Base");
        // End closes the cached read once the transfer has finished.
        reader.GetCachedReader().End();
    }
    (void)FindAttributeInTypeTreeNoArrays(tree.Root(), "nested.name");
    // Each node index is visited, and strlen walks every name and type string to its terminator.
    for (std::uint32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        (void)it.Father();
        (void)it.Last();
        (void)std::strlen(it.Name());
        (void)std::strlen(it.Type());
    }

    FuzzTarget target;
    SafeBinaryRead reader;
    // The safe reader runs on every input whose tree was read, following the stored tree, with
    // swapping taken from the mode byte.
    reader.Init(tree.Root(), 0, static_cast<long long>(objectBytes.size()),
                swap ? kSwapByteOrder : kNoTransferInstructionFlags)
        .InitRead(cacher, 0, objectBytes.size());
    reader.Transfer(target, "Base");
    reader.GetCachedReader().End();
    return 0;
}

std::vector<std::vector<std::uint8_t>> MakeSeeds()
{
    PrepareOnce();
    FuzzTarget current;
    // Non-default values make the seed data hold nonempty nested vectors, a resource path, a
    // negative reference ID and a two-key curve.
    current.nested[0].name = "first";
    current.nested[0].shorts = {-1, 2};
    current.nested[1].position = Vector3f(1, 2, 3);
    current.streaming.path = "sharedassets0.resS";
    current.streaming.size = 16;
    current.reference.SetInstanceID(-12);
    current.curve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    current.curve.AddKey(AnimationCurve::Keyframe(1.0f, 0.0f));
    FuzzTargetOld old;
    FuzzTargetPlain plain;

    const TypeTree currentTree = serializetest::GenerateTree(current);
    const TypeTree oldTree = serializetest::GenerateTree(old);
    const TypeTree plainTree = serializetest::GenerateTree(plain);
    const std::vector<std::uint8_t> currentData = Write(current);
    const std::vector<std::uint8_t> oldData = Write(old);
    const std::vector<std::uint8_t> plainData = Write(plain);

    // Trees of version 3 carry no alignment marks: only the plain layout is stored so.
    std::vector<std::vector<std::uint8_t>> seeds;
    // The current and old layouts go through forms 0, 1 and 3, the old one swapped; form 2 is kept
    // for the plain layout below.
    for (int form : {0, 1, 3})
    {
        seeds.push_back(MakeInput(form, false, currentTree, currentData));
        seeds.push_back(MakeInput(form, true, oldTree, oldData));
    }
    // Form 0 is also given the other byte order for each layout, and the plain layout comes both
    // unswapped and swapped.
    seeds.push_back(MakeInput(0, true, currentTree, currentData));
    seeds.push_back(MakeInput(0, false, oldTree, oldData));
    seeds.push_back(MakeInput(2, false, plainTree, plainData));
    seeds.push_back(MakeInput(2, true, plainTree, plainData));
    return seeds;
}
} // namespace serializefuzz
