/*
 * Expands the one X-macro list into four views that must agree: the buffer of texts, an index per
 * text, a compile-time offset per text and a pointer per text. Offsets are not written by hand;
 * OffsetOf derives them by walking the constexpr buffer during compilation. Two static_asserts pin
 * the buffer's size and its count of texts, so most edits to the list stop the build. IsInBuffer
 * tells a pointer into this shared buffer from any other text, and kCommonStringOffsetBit tags
 * stored offsets that refer into it.
 */
#pragma once
// The common-string buffer: the engine's most frequent type and field names, stored once
// in the program image as zero-terminated texts back to back. Names that point into it
// cost no allocation and equal names share one address. The offsets of the texts are
// part of the serialised type-tree format (an offset with the top bit set names the text
// at the remaining offset), so the list below must never be reordered or edited.

#include <cstddef>
#include <cstdint>

// (identifier, text) of every common text in buffer order; the empty text that closes
// the buffer is not listed (it is the buffer's final zero).
#define PLX_COMMON_STRINGS(X)                                    \
    X(AABB, "AABB")                                              \
    X(AnimationClip, "AnimationClip")                            \
    X(AnimationCurve, "AnimationCurve")                          \
    X(AnimationState, "AnimationState")                          \
    X(Array, "Array")                                            \
    X(Base, "Base")                                              \
    X(BitField, "BitField")                                      \
    X(bitset, "bitset")                                          \
    X(bool, "bool")                                              \
    X(char, "char")                                              \
    X(ColorRGBA, "ColorRGBA")                                    \
    X(Component, "Component")                                    \
    X(data, "data")                                              \
    X(deque, "deque")                                            \
    X(double, "double")                                          \
    X(dynamic_array, "dynamic_array")                            \
    X(FastPropertyName, "FastPropertyName")                      \
    X(first, "first")                                            \
    X(float, "float")                                            \
    X(Font, "Font")                                              \
    X(GameObject, "GameObject")                                  \
    X(Generic_Mono, "Generic Mono")                              \
    X(GradientNEW, "GradientNEW")                                \
    X(GUID, "GUID")                                              \
    X(GUIStyle, "GUIStyle")                                      \
    X(int, "int")                                                \
    X(list, "list")                                              \
    X(long_long, "long long")                                    \
    X(map, "map")                                                \
    X(Matrix4x4f, "Matrix4x4f")                                  \
    X(MdFour, "MdFour")                                          \
    X(MonoBehaviour, "MonoBehaviour")                            \
    X(MonoScript, "MonoScript")                                  \
    X(m_ByteSize, "m_ByteSize")                                  \
    X(m_Curve, "m_Curve")                                        \
    X(m_EditorClassIdentifier, "m_EditorClassIdentifier")        \
    X(m_EditorHideFlags, "m_EditorHideFlags")                    \
    X(m_Enabled, "m_Enabled")                                    \
    X(m_ExtensionPtr, "m_ExtensionPtr")                          \
    X(m_GameObject, "m_GameObject")                              \
    X(m_Index, "m_Index")                                        \
    X(m_IsArray, "m_IsArray")                                    \
    X(m_IsStatic, "m_IsStatic")                                  \
    X(m_MetaFlag, "m_MetaFlag")                                  \
    X(m_Name, "m_Name")                                          \
    X(m_ObjectHideFlags, "m_ObjectHideFlags")                    \
    X(m_PrefabInternal, "m_PrefabInternal")                      \
    X(m_PrefabParentObject, "m_PrefabParentObject")              \
    X(m_Script, "m_Script")                                      \
    X(m_StaticEditorFlags, "m_StaticEditorFlags")                \
    X(m_Type, "m_Type")                                          \
    X(m_Version, "m_Version")                                    \
    X(Object, "Object")                                          \
    X(pair, "pair")                                              \
    X(PPtr_Component, "PPtr<Component>")                         \
    X(PPtr_GameObject, "PPtr<GameObject>")                       \
    X(PPtr_Material, "PPtr<Material>")                           \
    X(PPtr_MonoBehaviour, "PPtr<MonoBehaviour>")                 \
    X(PPtr_MonoScript, "PPtr<MonoScript>")                       \
    X(PPtr_Object, "PPtr<Object>")                               \
    X(PPtr_Prefab, "PPtr<Prefab>")                               \
    X(PPtr_Sprite, "PPtr<Sprite>")                               \
    X(PPtr_TextAsset, "PPtr<TextAsset>")                         \
    X(PPtr_Texture, "PPtr<Texture>")                             \
    X(PPtr_Texture2D, "PPtr<Texture2D>")                         \
    X(PPtr_Transform, "PPtr<Transform>")                         \
    X(Prefab, "Prefab")                                          \
    X(Quaternionf, "Quaternionf")                                \
    X(Rectf, "Rectf")                                            \
    X(RectInt, "RectInt")                                        \
    X(RectOffset, "RectOffset")                                  \
    X(second, "second")                                          \
    X(set, "set")                                                \
    X(short, "short")                                            \
    X(size, "size")                                              \
    X(SInt16, "SInt16")                                          \
    X(SInt32, "SInt32")                                          \
    X(SInt64, "SInt64")                                          \
    X(SInt8, "SInt8")                                            \
    X(staticvector, "staticvector")                              \
    X(string, "string")                                          \
    X(TextAsset, "TextAsset")                                    \
    X(TextMesh, "TextMesh")                                      \
    X(Texture, "Texture")                                        \
    X(Texture2D, "Texture2D")                                    \
    X(Transform, "Transform")                                    \
    X(TypelessData, "TypelessData")                              \
    X(UInt16, "UInt16")                                          \
    X(UInt32, "UInt32")                                          \
    X(UInt64, "UInt64")                                          \
    X(UInt8, "UInt8")                                            \
    X(unsigned_int, "unsigned int")                              \
    X(unsigned_long_long, "unsigned long long")                  \
    X(unsigned_short, "unsigned short")                          \
    X(vector, "vector")                                          \
    X(Vector2f, "Vector2f")                                      \
    X(Vector3f, "Vector3f")                                      \
    X(Vector4f, "Vector4f")                                      \
    X(m_ScriptingClassIdentifier, "m_ScriptingClassIdentifier")  \
    X(Gradient, "Gradient")                                      \
    X(TypePtr, "Type*")                                          \
    X(int2_storage, "int2_storage")                              \
    X(int3_storage, "int3_storage")                              \
    X(BoundsInt, "BoundsInt")

namespace Plenx
{
namespace CommonString
{
// Each text is followed by an explicit zero, and adjacent literals join into one array, so the
// list becomes "AABB", a zero, "AnimationClip", a zero and so on; the identifiers are dropped
// here.
#define PLX_COMMON_STRING_TEXT(identifier, text) text "\0"
// The literal's own terminating zero is the closing empty text.
inline constexpr char gStringBuffer[] = PLX_COMMON_STRINGS(PLX_COMMON_STRING_TEXT);
#undef PLX_COMMON_STRING_TEXT

// sizeof counts every text, its separating zero and the literal's closing zero, so the last byte,
// at kBufferSize - 1, is the empty text.
inline constexpr std::size_t kBufferSize = sizeof(gStringBuffer);
// Adding or removing an entry, or respelling one to a different length, changes this size and
// stops the build; a reorder or a respelling of the same length is not caught here.
static_assert(kBufferSize == 1094, "the common-string buffer is a stored format");

// gStringBuffer is an inline variable, so it is one object across the whole program and every
// translation unit sees the same range.
inline constexpr const char* BufferBegin = gStringBuffer;
// One past the last byte; [BufferBegin, BufferEnd) is the half-open range that IsInBuffer and the
// table constructor rely on.
inline constexpr const char* BufferEnd = gStringBuffer + kBufferSize;

namespace detail
{
// Positions in list order, used only to compute offsets: kIndex_AABB is 0, kIndex_AnimationClip is
// 1, and so on.
enum Index : int
{
#define PLX_COMMON_STRING_INDEX(identifier, text) kIndex_##identifier,
    PLX_COMMON_STRINGS(PLX_COMMON_STRING_INDEX)
#undef PLX_COMMON_STRING_INDEX
        kIndexEmpty,
    // kIndexEmpty comes after the last listed text, so kCount is the number of listed texts plus
    // one for the empty text.
    kCount
};

// Offset of the i-th text: the sizes of all texts before it.
constexpr std::uint32_t OffsetOf(int index)
{
    // Skips index texts from the start of the buffer. For example, OffsetOf(1) runs over "AABB" to
    // offset 4 and steps to 5; OffsetOf(2) then passes the 13 characters of "AnimationClip" and
    // their zero, giving 19.
    std::uint32_t offset = 0;
    // Each call starts again at offset 0, so the work grows with index; this only matters at
    // compile time, where the constants below are evaluated. Valid indexes run from 0 to
    // kIndexEmpty.
    for (int i = 0; i < index; ++i)
    {
        // Stops on the zero that ends the current text.
        while (gStringBuffer[offset] != '\0')
            ++offset;
        // Steps over that zero to the next text's first byte; without it the next pass would stop
        // at once on the same zero.
        ++offset;
    }
    // For kIndexEmpty this is kBufferSize - 1, the buffer's final zero.
    return offset;
}
} // namespace detail

inline constexpr int kCommonStringCount = detail::kCount;
// Pins the count as well as the size, so adding or removing a text is caught even when the total
// byte size happens to stay the same.
static_assert(kCommonStringCount == 105, "105 texts, the empty one included");

// Offsets inside the buffer (kOffset_Array, ...); the empty text is at kOffsetEmpty.
#define PLX_COMMON_STRING_OFFSET(identifier, text) \
    inline constexpr std::uint32_t kOffset_##identifier = detail::OffsetOf(detail::kIndex_##identifier);
// These are the values the type-tree format stores, combined with kCommonStringOffsetBit:
// kOffset_AnimationClip, which is 5, is stored as 0x80000005.
PLX_COMMON_STRINGS(PLX_COMMON_STRING_OFFSET)
#undef PLX_COMMON_STRING_OFFSET
inline constexpr std::uint32_t kOffsetEmpty = detail::OffsetOf(detail::kIndexEmpty);

// One pointer per text (gLiteral_vector, gLiteral_PPtr_Component, gLiteral_TypePtr, ...).
#define PLX_COMMON_STRING_LITERAL(identifier, text) \
    inline constexpr const char* gLiteral_##identifier = gStringBuffer + kOffset_##identifier;
// Each pointer addresses the single shared array, so equal built-in names compare equal by address
// in every translation unit.
PLX_COMMON_STRINGS(PLX_COMMON_STRING_LITERAL)
#undef PLX_COMMON_STRING_LITERAL
inline constexpr const char* gLiteralEmpty = gStringBuffer + kOffsetEmpty;

// The top bit of a type-tree string offset marks an offset into this buffer.
inline constexpr std::uint32_t kCommonStringOffsetBit = 0x80000000u;

// Whether the pointer lies inside the buffer (the start of a text or any byte of one).
inline bool IsInBuffer(const char* text)
{
    // Compared as integers: a relational < between pointers that do not point into the same array
    // is unspecified, and the text being tested usually comes from elsewhere.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(text);
    // The final zero at kBufferSize - 1 counts as inside; BufferEnd does not. A pointer into the
    // middle of a text, such as gLiteral_m_Name + 2, also counts as inside, though it is not the
    // start of a listed text.
    return address >= reinterpret_cast<std::uintptr_t>(BufferBegin) &&
           address < reinterpret_cast<std::uintptr_t>(BufferEnd);
}
} // namespace CommonString
} // namespace Plenx
