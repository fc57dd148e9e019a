/*
 * Converts a material's saved property values between their stored form, keyed by name text, and
 * their in-memory form, keyed by interned property names, and moves them to and from a shader's
 * runtime property sheet. Transfer sends all three lists through one helper that covers writing,
 * plain reading, safe reading of older versions, reference remapping and type-tree description.
 * AddNewQuellformProps fills gaps from a shader's default sheet, AddNewSerializedProps merges in
 * another saved sheet, and AssignDefinedPropertiesTo pushes the saved values into a runtime sheet.
 * The MakeSorted functions return the lists in strcmp order of their names.
 */
#include "runtime/shaders/PlenxPropertySheet.h"

#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/serialize/SerializeMacros.h"

#include <algorithm>
#include <type_traits>

namespace
{
// Looked up by name on each ResolveTexture call; when Get yields null, every reference resolves to
// null.
const TypeByName kTextureType("Texture");

// The texture of a saved reference, loaded when needed; null when it is gone or is no
// texture. The texture classes lie above the materials, so they are known by name.
const Texture* ResolveTexture(int instanceID)
{
    // Instance ID 0 is the empty reference and is answered without any lookup.
    if (instanceID == 0)
        return nullptr;
    // An object already in memory is used as it is; only when none exists is it read through the
    // persistent manager.
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
        object = ReadObjectFromPersistentManager(instanceID);
    const Plenx::Type* type = kTextureType.Get();
    if (object == nullptr || type == nullptr || !object->IsDerivedFrom(type))
        return nullptr;
    // Texture derives from Object alone, so the object is the texture.
    return reinterpret_cast<const Texture*>(object);
}

struct NameTextLess
{
    // Compares C strings, so a map using it orders its keys byte by byte as strcmp does, which is
    // the order the lists are written in.
    bool operator()(const core::string& a, const core::string& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
};

// Orders pairs by the text of their property names, not by their interned ids, whose order depends
// on the run.
template <class Value>
bool ByName(const std::pair<Quellform::FastPropertyName, Value>& a, const std::pair<Quellform::FastPropertyName, Value>& b)
{
    return std::strcmp(a.first.GetName(), b.first.GetName()) < 0;
}

template <class Map, class Value>
void MakeSorted(const Map& map, std::vector<std::pair<Quellform::FastPropertyName, Value>>& out)
{
    // The output is cleared first, so a vector that already holds entries is replaced, not
    // appended to.
    out.clear();
    out.reserve(map.size());
    for (const auto& entry : map)
        out.emplace_back(entry.first, entry.second);
    std::sort(out.begin(), out.end(), &ByName<Value>);
}

// An empty text leaves the name default-constructed instead of interning it.
Quellform::FastPropertyName NameOf(const core::string& text)
{
    Quellform::FastPropertyName name;
    if (!text.empty())
        name.Init(text.c_str());
    return name;
}

// One saved list in its stored form: a "map" of name texts. Reading replaces the list with
// what the data holds (a repeated name keeps its first value); a list the data lacks stays.
template <class Value, class TransferFunction>
void TransferSavedList(TransferFunction& transfer, std::map<Quellform::FastPropertyName, Value>& list,
                       const char* field)
{
    // kSafe selects SafeBinaryRead, the reader this code asks for the data's version and for
    // whether a field was present.
    constexpr bool kSafe = std::is_same_v<TransferFunction, SafeBinaryRead>;
    // Remapping touches only object references, so the float and colour lists pass through
    // untouched and the name keys need no conversion.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>)
    {
        // Only the texture references take part, in list order.
        if constexpr (std::is_same_v<Value, PlenxPropertySheet::PlenxTexEnv>)
            for (auto& entry : list)
                transfer.Transfer(entry.second, "second");
        return;
    }
    else if constexpr (kSafe)
    {
        // Data of version 2 and older keys each entry by a record that holds the name text, not by
        // the text itself.
        if (transfer.IsVersionSmallerOrEqual(2))
        {
            std::map<DeprecatedFastPropertyNameSerialization, Value> stored;
            transfer.Transfer(stored, field);
            // A field missing from the data leaves the in-memory list as it was instead of
            // emptying it.
            if (!transfer.DidReadLastProperty())
                return;
            // Cleared only after a successful read, so the list is replaced, not merged.
            list.clear();
            for (auto& entry : stored)
                list.emplace(NameOf(entry.first.name), entry.second);
            return;
        }
        // Version 3 data keys entries by plain name texts; they are converted to interned names in
        // the same way.
        std::map<core::string, Value, NameTextLess> stored;
        transfer.Transfer(stored, field);
        if (!transfer.DidReadLastProperty())
            return;
        list.clear();
        for (auto& entry : stored)
            list.emplace(NameOf(entry.first), entry.second);
    }
    else
    {
        // Written in name order; the type tree is described from an empty list.
        std::map<core::string, Value, NameTextLess> stored;
        // Each key becomes its name text here; if two ids had the same text, emplace would keep
        // the first in list order.
        if (!transfer.IsReading() && !std::is_same_v<TransferFunction, GenerateTypeTreeTransfer>)
            for (const auto& entry : list)
                stored.emplace(entry.first.GetName(), entry.second);
        transfer.Transfer(stored, field);
        // Unlike the safe path, this read replaces the list without checking whether the field was
        // present.
        if (transfer.IsReading())
        {
            list.clear();
            for (auto& entry : stored)
                list.emplace(NameOf(entry.first), entry.second);
        }
    }
}
} // namespace

template <class TransferFunction>
void PlenxPropertySheet::PlenxTexEnv::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_Scale, "m_Scale", kDebugFieldMeta);
    transfer.Transfer(m_Offset, "m_Offset", kDebugFieldMeta);
}

template <class TransferFunction>
void PlenxPropertySheet::Transfer(TransferFunction& transfer)
{
    // Version 3 is the current layout; only SafeBinaryRead reaches the deprecated-key path for
    // older data.
    transfer.SetVersion(3);
    // The three lists are always transferred in this order: texture environments, floats, colours.
    TransferSavedList(transfer, m_TexEnvs, "m_TexEnvs");
    TransferSavedList(transfer, m_Floats, "m_Floats");
    TransferSavedList(transfer, m_Colors, "m_Colors");
}

template void PlenxPropertySheet::PlenxTexEnv::Transfer(StreamedBinaryWrite<false>&);
template void PlenxPropertySheet::PlenxTexEnv::Transfer(StreamedBinaryRead<false>&);
template void PlenxPropertySheet::PlenxTexEnv::Transfer(RemapPPtrTransfer&);
template void PlenxPropertySheet::PlenxTexEnv::Transfer(GenerateTypeTreeTransfer&);
template void PlenxPropertySheet::PlenxTexEnv::Transfer(SafeBinaryRead&);
template void PlenxPropertySheet::Transfer(StreamedBinaryWrite<false>&);
template void PlenxPropertySheet::Transfer(StreamedBinaryRead<false>&);
template void PlenxPropertySheet::Transfer(RemapPPtrTransfer&);
template void PlenxPropertySheet::Transfer(GenerateTypeTreeTransfer&);
template void PlenxPropertySheet::Transfer(SafeBinaryRead&);

void PlenxPropertySheet::AssignDefinedPropertiesTo(ShaderPropertySheet& sheet) const
{
    // An empty sheet returns before any lookup; otherwise each saved entry costs one
    // FindPropertyIndex call.
    if (sheet.GetPropertyCount() == 0)
        return;
    for (const auto& entry : m_Floats)
        if (sheet.FindPropertyIndex(entry.first, ShaderPropertySheet::kFloat) >= 0)
            sheet.SetFloat(entry.first, entry.second);
    // Colours are set as vector properties, with r, g, b and a going to x, y, z and w.
    for (const auto& entry : m_Colors)
        if (sheet.FindPropertyIndex(entry.first, ShaderPropertySheet::kVector) >= 0)
            sheet.SetVector(entry.first,
                            Vector4f(entry.second.r, entry.second.g, entry.second.b, entry.second.a));
    // Each texture reference is resolved anew on every call, so a missing or non-texture object
    // sets a null texture while scale and offset still apply.
    for (const auto& entry : m_TexEnvs)
        if (sheet.FindPropertyIndex(entry.first, ShaderPropertySheet::kTexture) >= 0)
            sheet.SetTextureWithPlacement(FastTexturePropertyName(entry.first),
                                          ResolveTexture(entry.second.m_Texture.GetInstanceID()), entry.second.m_Scale,
                                          entry.second.m_Offset);
}

bool PlenxPropertySheet::AddNewQuellformProps(const ShaderPropertySheet& sheet)
{
    // The result is true if any list gained an entry; emplace never overwrites, so names already
    // present keep their saved values.
    bool added = false;
    // Float defaults are read in sRGB space.
    for (int i = sheet.GetRangeStart(ShaderPropertySheet::kFloat); i < sheet.GetRangeEnd(ShaderPropertySheet::kFloat);
         ++i)
        added |= m_Floats.emplace(sheet.GetName(i), sheet.GetFloatValueInsRGBSpace(i)).second;
    for (int i = sheet.GetRangeStart(ShaderPropertySheet::kVector); i < sheet.GetRangeEnd(ShaderPropertySheet::kVector);
         ++i)
    {
        // Vectors marked as texture auxiliaries are not saved as colours; the texture loop below
        // reads placements from them.
        if (sheet.IsTextureAuxiliary(i))
            continue;
        const Vector4f value = sheet.GetVectorValueInsRGBSpace(i);
        added |= m_Colors.emplace(sheet.GetName(i), ColorRGBAf(value.x, value.y, value.z, value.w)).second;
    }
    // A texture's scale-offset index counts from the start of the vector range. Example: with the
    // vector range starting at 12 and index 3, vector 15 is read, and only if 15 is below the
    // range end.
    const int firstVector = sheet.GetRangeStart(ShaderPropertySheet::kVector);
    for (int i = sheet.GetRangeStart(ShaderPropertySheet::kTexture);
         i < sheet.GetRangeEnd(ShaderPropertySheet::kTexture); ++i)
    {
        const Quellform::FastPropertyName name = sheet.GetName(i);
        if (m_TexEnvs.find(name) != m_TexEnvs.end())
            continue;
        PlenxTexEnv env;
        // A negative index means no placement, which leaves the default scale (1, 1) and offset
        // (0, 0).
        const int st = sheet.GetTextureValue(i).m_ScaleOffsetIndex;
        if (st >= 0 && firstVector + st < sheet.GetRangeEnd(ShaderPropertySheet::kVector))
        {
            // The placement is read raw, not in sRGB space; x and y give the scale, z and w the
            // offset.
            const Vector4f& placement = sheet.GetVectorValue(firstVector + st);
            env.m_Scale = Vector2f(placement.x, placement.y);
            env.m_Offset = Vector2f(placement.z, placement.w);
        }
        // The new entry has a placement but no texture reference.
        m_TexEnvs.emplace(name, env);
        added = true;
    }
    return added;
}

void PlenxPropertySheet::AddNewSerializedProps(const PlenxPropertySheet& other)
{
    // Entries from other are added only under names this sheet lacks; existing values win and
    // nothing is removed.
    for (const auto& entry : other.m_Floats)
        m_Floats.emplace(entry);
    for (const auto& entry : other.m_Colors)
        m_Colors.emplace(entry);
    for (const auto& entry : other.m_TexEnvs)
        m_TexEnvs.emplace(entry);
}

// The three exported sorters are thin wrappers that give MakeSorted one list type each.
void PlenxPropertySheet_MakeSortedTexEnvs(
    const PlenxPropertySheet::TexEnvMap& map,
    std::vector<std::pair<Quellform::FastPropertyName, PlenxPropertySheet::PlenxTexEnv>>& out)
{
    MakeSorted(map, out);
}

void PlenxPropertySheet_MakeSortedFloats(const PlenxPropertySheet::FloatMap& map,
                                         std::vector<std::pair<Quellform::FastPropertyName, float>>& out)
{
    MakeSorted(map, out);
}

void PlenxPropertySheet_MakeSortedColors(const PlenxPropertySheet::ColorMap& map,
                                         std::vector<std::pair<Quellform::FastPropertyName, ColorRGBAf>>& out)
{
    MakeSorted(map, out);
}
