/*
 * Reads a shader description into a ShaderRecordDescription. ParseRecordDescription first splits
 * the text into records of six classes. ShaderRecordReader then walks those records in order,
 * keeping pointers to the current shader, pass and program so that each property, subshader, pass,
 * program and subprogram attaches to the latest record that encloses it. Fields matches each
 * stored field name to a handler made by small factories (Int, Bool, Text, Float, StateValue,
 * List, Tags); each handler checks the value's kind and range and writes through a captured
 * reference, and the first failure records "line N: message" and stops the whole read. Passes
 * outside any shader go to m_Passes, which WriteStreamed serializes back to back.
 */
#include "tools/serializedfilewriter/ShaderRecordDescription.h"

#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

namespace
{
using namespace Quellform;

// The member handlers of one structure of the description, by stored field name.
using MemberHandler = std::function<bool(const ManifestValue&, const core::string&)>;
using Members = std::initializer_list<std::pair<const char*, MemberHandler>>;

// Indexed by stage number, so "vertex" is stage 1 and "fragment" stage 2; entry 0 has no name,
// which lets the program lookup start at 1 and treat 0 as "no match".
const char* const kStageNames[kShaderTypeCount] = {nullptr, "vertex", "fragment", "hull", "domain", "geometry"};

// Holds references to the description being filled and to the caller's error text, so both must
// outlive the reader; the handlers it builds capture this and references to target fields, and are
// built and run inside a single Fields call.
class ShaderRecordReader
{
public:
    ShaderRecordReader(ShaderRecordDescription& description, core::string& error, const core::string& folder)
        : m_Description(description), m_Error(error), m_Folder(folder)
    {
    }

    // Walks all records in order and stops at the first failure; whatever was appended before that
    // point stays in the description.
    bool Read(const std::vector<ManifestObject>& records);

private:
    bool Fail(int line, const core::string& message)
    {
        if (m_Error.empty())
            m_Error = Format("line %d: %s", line, message.c_str());
        return false;
    }

    // Each child of the structure is matched by a linear scan over the handler list, and an
    // unknown name fails with the dotted path. An empty structure succeeds and sets nothing. A
    // field given twice runs its handler twice: scalars take the later value, List starts over,
    // and Tags, m_Keywords and m_Channels add to what is already there.
    bool Fields(const ManifestValue& value, const core::string& path, Members members)
    {
        if (value.kind != ManifestValue::kStructure)
            return Fail(value.line, Format("'%s' is a structure", path.c_str()));
        for (const ManifestValue& member : value.children)
        {
            const MemberHandler* handler = nullptr;
            // The scan does not stop at a match, so if a name were listed twice, the last entry
            // would win.
            for (const auto& entry : members)
                if (member.name == entry.first)
                    handler = &entry.second;
            if (handler == nullptr)
                return Fail(member.line, path.empty() ? Format("no field '%s' here", member.name.c_str())
                                                      : Format("'%s' has no field '%s'", path.c_str(), member.name.c_str()));
            // Top-level fields use their bare name in messages; nested ones are reported as
            // "outer.inner", for example "m_State.rtBlend0.srcBlend".
            if (!(*handler)(member, path.empty() ? member.name : path + "." + member.name))
                return false;
        }
        return true;
    }

    // Booleans are accepted as 1 or 0, and numbers are parsed with strtoll. The range check below
    // applies to both, so true passed to Int(x, 2, 5) still fails.
    bool Integer(const ManifestValue& value, const core::string& path, std::int64_t minimum, std::int64_t maximum,
                 std::int64_t& out)
    {
        if (value.kind == ManifestValue::kBoolean)
            out = value.boolean ? 1 : 0;
        else if (value.kind == ManifestValue::kNumber)
        {
            const char* text = value.text.c_str();
            // The sign is skipped only to look for a 0x prefix. strtoll itself reads the sign, so
            // "-0x10" gives -16.
            const char* digits = text + (text[0] == '-' || text[0] == '+' ? 1 : 0);
            // Without a 0x prefix the base is 10, not 0, so "010" reads as ten rather than octal
            // eight.
            const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
            errno = 0;
            char* end = nullptr;
            out = std::strtoll(text, &end, hex ? 16 : 10);
            // errno catches values beyond the int64 range, and a leftover character catches text
            // such as "1.5" or "12px".
            if (errno != 0 || *end != '\0')
                return Fail(value.line, Format("%s is not an integer for '%s'", text, path.c_str()));
        }
        else
            return Fail(value.line, Format("'%s' is a number", path.c_str()));
        if (out < minimum || out > maximum)
            return Fail(value.line, Format("%s does not fit '%s' (%lld to %lld)", value.text.c_str(), path.c_str(),
                                           static_cast<long long>(minimum), static_cast<long long>(maximum)));
        return true;
    }
    // Returns a handler that writes the value into field only after the range check passes; the
    // cast to T therefore relies on the bounds fitting T, as in Int(m_BlobIndex, 0, 0xFFFFFFFF)
    // for an unsigned 32-bit field.
    template <class T>
    MemberHandler Int(T& field, std::int64_t minimum, std::int64_t maximum)
    {
        return [this, &field, minimum, maximum](const ManifestValue& value, const core::string& path) {
            std::int64_t number = 0;
            if (!Integer(value, path, minimum, maximum, number))
                return false;
            field = static_cast<T>(number);
            return true;
        };
    }
    template <class T>
    MemberHandler Int32(T& field)
    {
        // Bounds are those of int32, so 2147483648 fails even when T is wider.
        return Int(field, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    }
    // Fields stored as one signed byte.
    template <class T>
    MemberHandler Int8(T& field)
    {
        // For example, 200 fails with "does not fit ... (-128 to 127)".
        return Int(field, -128, 127);
    }
    // Unlike Integer, this handler refuses numbers, so 0 or 1 cannot stand in for false or true.
    MemberHandler Bool(bool& field)
    {
        return [this, &field](const ManifestValue& value, const core::string& path) {
            if (value.kind != ManifestValue::kBoolean)
                return Fail(value.line, Format("'%s' is true or false", path.c_str()));
            field = value.boolean;
            return true;
        };
    }
    // Only quoted text is accepted; an empty quoted text is allowed and stored as it is.
    MemberHandler Text(core::string& field)
    {
        return [this, &field](const ManifestValue& value, const core::string& path) {
            if (value.kind != ManifestValue::kText)
                return Fail(value.line, Format("'%s' is a quoted text", path.c_str()));
            field = value.text;
            return true;
        };
    }
    // The value is parsed as a double and then narrowed. Trailing characters fail, and so does an
    // overflow that strtod turns into infinity. A finite value above the float maximum also fails
    // (1e39 is finite as a double but too large for a float). An underflow that strtod reports
    // with ERANGE but a finite result is accepted and rounds toward zero.
    bool Float(const ManifestValue& value, const core::string& path, float& out)
    {
        if (value.kind != ManifestValue::kNumber)
            return Fail(value.line, Format("'%s' is a number", path.c_str()));
        errno = 0;
        char* end = nullptr;
        const double number = std::strtod(value.text.c_str(), &end);
        if (*end != '\0' || (errno == ERANGE && std::isinf(number)) ||
            (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()))
            return Fail(value.line, Format("%s does not fit '%s' (float)", value.text.c_str(), path.c_str()));
        out = static_cast<float>(number);
        return true;
    }
    // A handler form of the parser above, for a plain float field.
    MemberHandler Float(float& field)
    {
        return [this, &field](const ManifestValue& value, const core::string& path) { return Float(value, path, field); };
    }
    // A number is fixed, a text names the property followed, {val, name} gives both.
    MemberHandler StateValue(SerializedShaderFloatValue& field)
    {
        // A number sets only val and keeps name, while a text sets only name and keeps val, so a
        // compiled default in val survives when only a property is named. A structure may set
        // either of them or both.
        return [this, &field](const ManifestValue& value, const core::string& path) {
            if (value.kind == ManifestValue::kNumber)
                return Float(value, path, field.val);
            if (value.kind == ManifestValue::kText)
                return PropertyName(value, path, field.name);
            return Fields(value, path,
                          {{"val", Float(field.val)},
                           {"name", [this, &field](const ManifestValue& v, const core::string& p) {
                                return PropertyName(v, p, field.name);
                            }}});
        };
    }
    // An empty text is refused; any other text is turned into a property name by Init.
    bool PropertyName(const ManifestValue& value, const core::string& path, FastPropertyName& name)
    {
        if (value.kind != ManifestValue::kText || value.text.empty())
            return Fail(value.line, Format("'%s' names a property with a quoted text", path.c_str()));
        name.Init(value.text.c_str());
        return true;
    }
    // Each child's field name becomes the tag key and its text the tag value, both converted to
    // tag IDs. The map is added to, not cleared, so a key given twice keeps its later value.
    MemberHandler Tags(SerializedTagMap& field)
    {
        return [this, &field](const ManifestValue& value, const core::string& path) {
            if (value.kind != ManifestValue::kStructure)
                return Fail(value.line, Format("'%s' is a structure of tag texts ({Name: \"Value\"})", path.c_str()));
            for (const ManifestValue& tag : value.children)
            {
                if (tag.kind != ManifestValue::kText)
                    return Fail(tag.line, Format("the tag '%s' of '%s' is a quoted text", tag.name.c_str(), path.c_str()));
                field.tags[shadertag::GetShaderTagID(tag.name)] = shadertag::GetShaderTagID(tag.text);
            }
            return true;
        };
    }
    // Replaces the list's contents. Each element is first appended as a default T and then read in
    // place at list.back(). If an element fails, the read stops with the earlier elements and that
    // partly read element still in the list.
    template <class T, class Reader>
    MemberHandler List(dynamic_array<T>& list, Reader read)
    {
        return [this, &list, read](const ManifestValue& value, const core::string& path) {
            if (value.kind != ManifestValue::kList)
                return Fail(value.line, Format("'%s' is an array", path.c_str()));
            list.clear();
            list.reserve(value.children.size());
            for (std::size_t i = 0; i < value.children.size(); ++i)
            {
                list.push_back(T());
                // Element paths carry their index, so a failure reports a path such as
                // "m_VectorParams[3].m_Index".
                if (!read(value.children[i], Format("%s[%zu]", path.c_str(), i), list.back()))
                    return false;
            }
            return true;
        };
    }

    bool State(const ManifestValue& value, const core::string& path, SerializedShaderState& state);
    // code receives a variant's program when its description gives one (inside a shader).
    bool SubProgram(const ManifestObject& record, SerializedSubProgram& sub, dynamic_array<std::uint8_t>* code,
                    bool& hasCode);
    // Sets the parsed shader's name and fields, and the list of compiler platforms.
    bool Shader(const ManifestObject& record, ShaderAssetRecord& shader);
    // Reads one property record; its argument is taken as the property's name.
    bool Property(const ManifestObject& record, SerializedProperty& property);
    // Reads one subshader record: its tags and LOD.
    bool SubShader(const ManifestObject& record, SerializedSubShader& subShader);
    // Reads one vector parameter; m_Type and m_Dim are read as signed bytes.
    bool Vector(const ManifestValue& v, const core::string& p, SerializedSubProgram::VectorParameter& out)
    {
        return Fields(v, p, {{"m_Name", Text(out.m_Name)}, {"m_Index", Int32(out.m_Index)},
                             {"m_ArraySize", Int32(out.m_ArraySize)}, {"m_Type", Int8(out.m_Type)}, {"m_Dim", Int8(out.m_Dim)}});
    }
    // Reads one matrix parameter; it takes m_RowCount where a vector parameter takes m_Dim.
    bool Matrix(const ManifestValue& v, const core::string& p, SerializedSubProgram::MatrixParameter& out)
    {
        return Fields(v, p, {{"m_Name", Text(out.m_Name)}, {"m_Index", Int32(out.m_Index)},
                             {"m_ArraySize", Int32(out.m_ArraySize)}, {"m_Type", Int8(out.m_Type)},
                             {"m_RowCount", Int8(out.m_RowCount)}});
    }
    // Reads one struct parameter, whose members are vector and matrix parameters.
    bool Struct(const ManifestValue& v, const core::string& p, SerializedSubProgram::StructParameter& out);

    // The description that Read appends shaders and standalone passes to.
    ShaderRecordDescription& m_Description;
    // The caller's error text, written only through Fail.
    core::string& m_Error;
    // The folder that relative codeFile paths are joined to; when it is empty, codeFile paths are
    // used as given.
    core::string m_Folder;
};

// What a shader compiler writes for a pass without state commands.
void SetCompiledStateDefaults(SerializedShaderState& state)
{
    // Only val is set; names stay empty. Only passes inside a shader get these values, before
    // their fields are read, so any state value the description gives overrides them.
    state.zTest.val = 4;
    state.zWrite.val = 1;
    state.culling.val = 2;
    state.zClip.val = 1;
    state.stencilReadMask.val = 255;
    state.stencilWriteMask.val = 255;
    // Only the comparison of each of the three stencil operations is preset; their other values
    // keep their constructed state.
    for (SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        op->comp.val = 8;
}

bool ShaderRecordReader::State(const ManifestValue& value, const core::string& path, SerializedShaderState& state)
{
    // Builds a handler for one render-target blend state; it captures b by reference, so each
    // rtBlendN field writes into its own array entry.
    auto blend = [this](SerializedShaderRTBlendState& b) -> MemberHandler {
        return [this, &b](const ManifestValue& v, const core::string& p) {
            return Fields(v, p, {{"srcBlend", StateValue(b.srcBlend)}, {"destBlend", StateValue(b.destBlend)},
                                 {"srcBlendAlpha", StateValue(b.srcBlendAlpha)}, {"destBlendAlpha", StateValue(b.destBlendAlpha)},
                                 {"blendOp", StateValue(b.blendOp)}, {"blendOpAlpha", StateValue(b.blendOpAlpha)},
                                 {"colMask", StateValue(b.colMask)}});
        };
    };
    // The same pattern for one stencil operation; stencilOp, stencilOpFront and stencilOpBack each
    // get their own instance.
    auto stencil = [this](SerializedStencilOp& s) -> MemberHandler {
        return [this, &s](const ManifestValue& v, const core::string& p) {
            return Fields(v, p, {{"pass", StateValue(s.pass)}, {"fail", StateValue(s.fail)},
                                 {"zFail", StateValue(s.zFail)}, {"comp", StateValue(s.comp)}});
        };
    };
    // Bound to a named reference so the fogColor handler and its nested name handler can capture
    // it.
    SerializedShaderVectorValue& fog = state.fogColor;
    const MemberHandler fogColor = [this, &fog](const ManifestValue& v, const core::string& p) {
        return Fields(v, p, {{"x", StateValue(fog.x)}, {"y", StateValue(fog.y)}, {"z", StateValue(fog.z)},
                             {"w", StateValue(fog.w)},
                             {"name", [this, &fog](const ManifestValue& n, const core::string& np) {
                                  return PropertyName(n, np, fog.name);
                              }}});
    };
    // rtBlend0 to rtBlend7 map to rtBlend[0] to rtBlend[7]. fogMode and gpuProgramID are plain
    // int32 values, not StateValue, so they cannot name a property.
    return Fields(value, path,
                  {{"m_Name", Text(state.m_Name)}, {"zClip", StateValue(state.zClip)}, {"zTest", StateValue(state.zTest)},
                   {"zWrite", StateValue(state.zWrite)}, {"culling", StateValue(state.culling)},
                   {"offsetFactor", StateValue(state.offsetFactor)}, {"offsetUnits", StateValue(state.offsetUnits)},
                   {"alphaToMask", StateValue(state.alphaToMask)},
                   {"rtBlend0", blend(state.rtBlend[0])}, {"rtBlend1", blend(state.rtBlend[1])},
                   {"rtBlend2", blend(state.rtBlend[2])}, {"rtBlend3", blend(state.rtBlend[3])},
                   {"rtBlend4", blend(state.rtBlend[4])}, {"rtBlend5", blend(state.rtBlend[5])},
                   {"rtBlend6", blend(state.rtBlend[6])}, {"rtBlend7", blend(state.rtBlend[7])},
                   {"rtSeparateBlend", Bool(state.rtSeparateBlend)}, {"stencilOp", stencil(state.stencilOp)},
                   {"stencilOpFront", stencil(state.stencilOpFront)}, {"stencilOpBack", stencil(state.stencilOpBack)},
                   {"stencilReadMask", StateValue(state.stencilReadMask)},
                   {"stencilWriteMask", StateValue(state.stencilWriteMask)}, {"stencilRef", StateValue(state.stencilRef)},
                   {"fogStart", StateValue(state.fogStart)}, {"fogEnd", StateValue(state.fogEnd)},
                   {"fogDensity", StateValue(state.fogDensity)}, {"fogColor", fogColor},
                   {"fogMode", Int32(state.fogMode)}, {"gpuProgramID", Int32(state.gpuProgramID)},
                   {"m_Tags", Tags(state.m_Tags)}, {"m_LOD", Int32(state.m_LOD)}, {"lighting", Bool(state.lighting)}});
}

bool ShaderRecordReader::Struct(const ManifestValue& v, const core::string& p, SerializedSubProgram::StructParameter& out)
{
    // Members are read through Vector and Matrix; there is no entry for nested structs, so a
    // struct cannot hold a struct.
    return Fields(v, p,
                  {{"m_Name", Text(out.m_Name)}, {"m_Index", Int32(out.m_Index)}, {"m_ArraySize", Int32(out.m_ArraySize)},
                   {"m_StructSize", Int32(out.m_StructSize)},
                   {"m_VectorMembers", List(out.m_VectorMembers, [this](const ManifestValue& e, const core::string& ep,
                                                                        SerializedSubProgram::VectorParameter& r) {
                        return Vector(e, ep, r);
                    })},
                   {"m_MatrixMembers", List(out.m_MatrixMembers, [this](const ManifestValue& e, const core::string& ep,
                                                                        SerializedSubProgram::MatrixParameter& r) {
                        return Matrix(e, ep, r);
                    })}});
}

bool ShaderRecordReader::SubProgram(const ManifestObject& record, SerializedSubProgram& sub,
                                    dynamic_array<std::uint8_t>* code, bool& hasCode)
{
    // Reset first, so a record with no code or codeFile field reports no code.
    hasCode = false;
    // code is null for passes outside a shader, and then any program field fails.
    const MemberHandler codeText = [this, code, &hasCode](const ManifestValue& value, const core::string& path) {
        if (code == nullptr)
            return Fail(value.line, "a variant carries its program only inside a shader");
        if (value.kind != ManifestValue::kText)
            return Fail(value.line, Format("'%s' is a quoted text", path.c_str()));
        // The text's bytes are copied unchanged, with no terminator added. A later code or
        // codeFile field replaces them, because both use assign.
        code->assign(value.text.begin(), value.text.end());
        hasCode = true;
        return true;
    };
    const MemberHandler codeFile = [this, code, &hasCode](const ManifestValue& value, const core::string& path) {
        if (code == nullptr)
            return Fail(value.line, "a variant carries its program only inside a shader");
        if (value.kind != ManifestValue::kText || value.text.empty())
            return Fail(value.line, Format("'%s' names a file with a quoted text", path.c_str()));
        core::string text;
        // A path starting with '/' is used unchanged; any other path is joined to the
        // description's folder.
        const core::string file =
            m_Folder.empty() || value.text[0] == '/' ? value.text : AppendPathName(m_Folder, value.text);
        if (!ReadStringFromFile(text, file))
            return Fail(value.line, Format("%s cannot be read", file.c_str()));
        code->assign(text.begin(), text.end());
        hasCode = true;
        return true;
    };
    using Sub = SerializedSubProgram;
    auto vector = [this](const ManifestValue& e, const core::string& p, Sub::VectorParameter& r) { return Vector(e, p, r); };
    auto matrix = [this](const ManifestValue& e, const core::string& p, Sub::MatrixParameter& r) { return Matrix(e, p, r); };
    auto buffer = [this](const ManifestValue& e, const core::string& p, Sub::BufferBinding& r) {
        return Fields(e, p, {{"m_Name", Text(r.m_Name)}, {"m_Index", Int32(r.m_Index)}});
    };
    // Each name is created in, or found in, the global keyword table and enabled in the variant's
    // set. The set is not cleared first, and a name given twice simply stays enabled.
    const MemberHandler keywordNames = [this, &sub](const ManifestValue& value, const core::string& path) {
        if (value.kind != ManifestValue::kList)
            return Fail(value.line, Format("'%s' is an array of keyword names", path.c_str()));
        for (const ManifestValue& name : value.children)
        {
            if (name.kind != ManifestValue::kText || name.text.empty())
                return Fail(name.line, Format("a keyword of '%s' is a quoted, non-empty text", path.c_str()));
            const int index = keywords::Create(name.text.c_str());
            // Fails when the table hands back no index below kMaxShaderKeywords, for example once
            // the table is full.
            if (index < 0 || index >= kMaxShaderKeywords)
                return Fail(name.line, Format("the keyword %s finds no room in the keyword table", name.text.c_str()));
            sub.m_KeywordSet.Enable(index);
        }
        return true;
    };
    // Each entry is read as two signed bytes into a scratch channel and then bound. Bindings add
    // to the variant's existing channels rather than replacing them.
    const MemberHandler channels = [this, &sub](const ManifestValue& value, const core::string& path) {
        if (value.kind != ManifestValue::kList)
            return Fail(value.line, Format("'%s' is an array of {source: N, target: N}", path.c_str()));
        for (std::size_t i = 0; i < value.children.size(); ++i)
        {
            SerializedBindChannel channel;
            if (!Fields(value.children[i], Format("%s[%zu]", path.c_str(), i),
                        {{"source", Int8(channel.source)}, {"target", Int8(channel.target)}}))
                return false;
            sub.m_Channels.Bind(channel.source, channel.target);
        }
        return true;
    };
    // For a variant that carries code, the m_BlobIndex read here is overwritten by Read with the
    // variant's place among the shader's compiled programs.
    if (!Fields(record.fields, core::string(),
                {{"m_BlobIndex", Int(sub.m_BlobIndex, 0, 0xFFFFFFFFll)},
                 {"m_Channels", channels},
                 {"m_Keywords", keywordNames},
                 {"m_ShaderHardwareTier", Int8(sub.m_ShaderHardwareTier)},
                 {"m_GpuProgramType", Int8(sub.m_GpuProgramType)},
                 {"m_VectorParams", List(sub.m_VectorParams, vector)},
                 {"m_MatrixParams", List(sub.m_MatrixParams, matrix)},
                 {"m_TextureParams", List(sub.m_TextureParams, [this](const ManifestValue& e, const core::string& p,
                                                                      Sub::TextureParameter& r) {
                      return Fields(e, p, {{"m_Name", Text(r.m_Name)}, {"m_Index", Int32(r.m_Index)},
                                           {"m_SamplerIndex", Int32(r.m_SamplerIndex)},
                                           {"m_MultiSampled", Bool(r.m_MultiSampled)}, {"m_Dim", Int8(r.m_Dim)}});
                  })},
                 {"m_BufferParams", List(sub.m_BufferParams, buffer)},
                 {"m_ConstantBuffers", List(sub.m_ConstantBuffers, [this, vector, matrix](const ManifestValue& e,
                                                                                          const core::string& p,
                                                                                          Sub::ConstantBuffer& r) {
                      return Fields(e, p,
                                    {{"m_Name", Text(r.m_Name)}, {"m_Size", Int32(r.m_Size)},
                                     {"m_MatrixParams", List(r.m_MatrixParams, matrix)},
                                     {"m_VectorParams", List(r.m_VectorParams, vector)},
                                     {"m_StructParams", List(r.m_StructParams, [this](const ManifestValue& se,
                                                                                      const core::string& sp,
                                                                                      Sub::StructParameter& sr) {
                                          return Struct(se, sp, sr);
                                      })}});
                  })},
                 {"m_ConstantBufferBindings", List(sub.m_ConstantBufferBindings, buffer)},
                 {"m_UAVParams", List(sub.m_UAVParams, [this](const ManifestValue& e, const core::string& p,
                                                              Sub::UAVParameter& r) {
                      return Fields(e, p, {{"m_Name", Text(r.m_Name)}, {"m_Index", Int32(r.m_Index)},
                                           {"m_OriginalIndex", Int32(r.m_OriginalIndex)}});
                  })},
                 {"m_Samplers", List(sub.m_Samplers, [this](const ManifestValue& e, const core::string& p,
                                                            Sub::SamplerParameter& r) {
                      return Fields(e, p, {{"sampler", Int(r.sampler, 0, 0xFFFFFFFFll)}, {"bindPoint", Int32(r.bindPoint)}});
                  })},
                 {"m_ShaderRequirements", Int32(sub.m_ShaderRequirements)},
                 {"code", codeText},
                 {"codeFile", codeFile}}))
        return false;
    // The readers refuse a variant whose indices or sizes pass what a device binds.
    const core::string problem = FindParameterOutOfBounds(sub);
    // The check runs after all fields are read, so it sees the full layout. That includes variants
    // with code, whose parameters Read clears only after this succeeds.
    if (!problem.empty())
        return Fail(record.line, Format("%s is beyond what a device binds", problem.c_str()));
    return true;
}

bool ShaderRecordReader::Shader(const ManifestObject& record, ShaderAssetRecord& shader)
{
    SerializedShader& parsed = shader.parsed;
    // The record's argument gives the default name; an m_Name field read below replaces it.
    parsed.m_Name = record.argument;
    // Each platforms field replaces the earlier list and must hold at least one entry.
    const MemberHandler platforms = [this, &shader](const ManifestValue& value, const core::string& path) {
        if (value.kind != ManifestValue::kList || value.children.empty())
            return Fail(value.line, Format("'%s' is a non-empty array of compiler platforms", path.c_str()));
        shader.platforms.clear();
        for (const ManifestValue& platform : value.children)
        {
            std::uint32_t number = 0;
            // Builds a one-off integer handler for the local and runs it at once; a failing
            // element is reported with the array's path, without its index.
            if (!Int(number, 0, 0xFFFFFFFFll)(platform, path))
                return false;
            shader.platforms.push_back(number);
        }
        return true;
    };
    return Fields(record.fields, core::string(),
                  {{"m_Name", Text(parsed.m_Name)},
                   {"m_FallbackName", Text(parsed.m_FallbackName)},
                   {"m_CustomEditorName", Text(parsed.m_CustomEditorName)},
                   {"m_DisableNoSubshadersMessage", Bool(parsed.m_DisableNoSubshadersMessage)},
                   {"m_Dependencies", List(parsed.m_Dependencies, [this](const ManifestValue& e, const core::string& p,
                                                                        SerializedShaderDependency& r) {
                        return Fields(e, p, {{"from", Text(r.from)}, {"to", Text(r.to)}});
                    })},
                   {"platforms", platforms}});
}

bool ShaderRecordReader::Property(const ManifestObject& record, SerializedProperty& property)
{
    // The argument names the property unless an m_Name field follows.
    property.m_Name = record.argument;
    const MemberHandler type = [this, &property](const ManifestValue& value, const core::string& path) {
        // A type word maps to its position in this list: "color" is 0 and "texture" is 4.
        static const char* const kTypes[] = {"color", "vector", "float", "range", "texture"};
        if (value.kind == ManifestValue::kText)
        {
            for (int i = 0; i < 5; ++i)
                if (value.text == kTypes[i])
                {
                    property.m_Type = static_cast<SerializedProperty::SerializedPropertyType>(i);
                    return true;
                }
            return Fail(value.line, Format("'%s' is \"color\", \"vector\", \"float\", \"range\" or \"texture\"",
                                           path.c_str()));
        }
        // A number is taken as the type as it stands, checked only against the signed-byte range.
        return Int8(property.m_Type)(value, path);
    };
    const MemberHandler defaults = [this, &property](const ManifestValue& value, const core::string& path) {
        // Up to four numbers fill m_DefValue from index 0, and any slots not given keep their
        // earlier values; the limit of four keeps i inside that array.
        if (value.kind != ManifestValue::kList || value.children.size() > 4)
            return Fail(value.line, Format("'%s' is an array of up to four numbers", path.c_str()));
        for (std::size_t i = 0; i < value.children.size(); ++i)
            if (!Float(value.children[i], path, property.m_DefValue[i]))
                return false;
        return true;
    };
    // The default texture's name and dimension, both optional.
    const MemberHandler texture = [this, &property](const ManifestValue& value, const core::string& path) {
        return Fields(value, path,
                      {{"m_DefaultName", Text(property.m_DefTexture.m_DefaultName)},
                       {"m_TexDim", Int32(property.m_DefTexture.m_TexDim)}});
    };
    return Fields(record.fields, core::string(),
                  {{"m_Name", Text(property.m_Name)},
                   {"m_Description", Text(property.m_Description)},
                   {"m_Attributes", List(property.m_Attributes, [this](const ManifestValue& e, const core::string& p,
                                                                      core::string& r) { return Text(r)(e, p); })},
                   {"m_Type", type},
                   {"m_Flags", Int(property.m_Flags, 0, 0xFFFFFFFFll)},
                   {"m_DefValue", defaults},
                   {"m_DefTexture", texture}});
}

bool ShaderRecordReader::SubShader(const ManifestObject& record, SerializedSubShader& subShader)
{
    // A subshader must have an empty argument; only its tags and LOD are read.
    if (!record.argument.empty())
        return Fail(record.line, "a subshader takes no argument");
    return Fields(record.fields, core::string(), {{"m_Tags", Tags(subShader.m_Tags)}, {"m_LOD", Int32(subShader.m_LOD)}});
}

bool ShaderRecordReader::Read(const std::vector<ManifestObject>& records)
{
    // The current shader, pass and program. Each later record attaches to the latest of these, and
    // a new enclosing record resets the pointers below it.
    ShaderAssetRecord* shader = nullptr;
    SerializedPass* pass = nullptr;
    SerializedProgram* program = nullptr;
    for (const ManifestObject& record : records)
    {
        // A new shader resets pass and program, so a program cannot attach to a pass of the
        // previous shader.
        if (record.className == "shader")
        {
            m_Description.m_Shaders.emplace_back();
            shader = &m_Description.m_Shaders.back();
            shader->line = record.line;
            pass = nullptr;
            program = nullptr;
            if (!Shader(record, *shader))
                return false;
        }
        else if (record.className == "property")
        {
            // A property attaches to the latest shader, wherever it falls among that shader's
            // subshaders.
            if (shader == nullptr)
                return Fail(record.line, "a property before any shader");
            shader->parsed.m_PropInfo.m_Props.emplace_back();
            if (!Property(record, shader->parsed.m_PropInfo.m_Props.back()))
                return false;
        }
        else if (record.className == "subshader")
        {
            if (shader == nullptr)
                return Fail(record.line, "a subshader before any shader");
            shader->parsed.m_SubShaders.emplace_back();
            // A new subshader ends the current pass and program, so the next program needs a pass
            // of its own.
            pass = nullptr;
            program = nullptr;
            if (!SubShader(record, shader->parsed.m_SubShaders.back()))
                return false;
        }
        else if (record.className == "pass")
        {
            // Passes after any shader belong to the latest subshader of that shader and start from
            // the compiled defaults. Passes before the first shader go to m_Passes and keep their
            // constructed state.
            if (shader != nullptr)
            {
                if (shader->parsed.m_SubShaders.empty())
                    return Fail(record.line, "a pass of a shader before its subshader");
                dynamic_array<SerializedPass>& passes = shader->parsed.m_SubShaders.back().m_Passes;
                passes.emplace_back();
                pass = &passes.back();
                SetCompiledStateDefaults(pass->m_State);
            }
            else
            {
                m_Description.m_Passes.emplace_back();
                pass = &m_Description.m_Passes.back();
            }
            // An m_Name field read below can still replace this name, and for shader passes an
            // m_State.m_Name field can replace the state's name.
            pass->m_Name = record.argument;
            // A shader's normal passes are named by their state.
            if (shader != nullptr)
                pass->m_State.m_Name = record.argument;
            program = nullptr;
            SerializedPass& current = *pass;
            // "normal", "use" and "grab" map to 0, 1 and 2; any other text fails, and a number
            // must lie between 0 and 2.
            const MemberHandler type = [this, &current](const ManifestValue& value, const core::string& path) {
                static const char* const kTypes[] = {"normal", "use", "grab"};
                for (int i = 0; i < 3; ++i)
                    if (value.kind == ManifestValue::kText && value.text == kTypes[i])
                    {
                        current.m_Type = static_cast<SerializedPass::PassType>(i);
                        return true;
                    }
                if (value.kind == ManifestValue::kText)
                    return Fail(value.line, Format("'%s' is \"normal\", \"use\" or \"grab\"", path.c_str()));
                return Int(current.m_Type, 0, 2)(value, path);
            };
            const MemberHandler state = [this, &current](const ManifestValue& value, const core::string& path) {
                return State(value, path, current.m_State);
            };
            if (!Fields(record.fields, core::string(),
                        {{"m_Type", type}, {"m_State", state}, {"m_HasInstancingVariant", Bool(current.m_HasInstancingVariant)},
                         {"m_UseName", Text(current.m_UseName)}, {"m_Name", Text(current.m_Name)},
                         {"m_TextureName", Text(current.m_TextureName)}, {"m_Tags", Tags(current.m_Tags)}}))
                return false;
        }
        else if (record.className == "program")
        {
            if (pass == nullptr)
                return Fail(record.line, "a program before any pass");
            int stage = 0;
            // No match leaves stage at 0. For example, "fragment" gives 2, which sets bit 1u << 2,
            // that is 4, in the mask below.
            for (int i = 1; i < kShaderTypeCount; ++i)
                if (record.argument == kStageNames[i])
                    stage = i;
            if (stage == 0)
                return Fail(record.line, Format("'%s' is no stage (vertex, fragment, hull, domain or geometry)",
                                                record.argument.c_str()));
            // A program record only opens a stage; its variants follow as subprogram records.
            if (!record.fields.children.empty())
                return Fail(record.fields.children[0].line, "a program has no fields: its sub-programs follow it");
            pass->m_ProgramMask |= 1u << stage;
            // Naming the same stage again in one pass reuses that stage's program, so its later
            // variants are appended to the same list.
            program = &pass->m_Programs[stage];
        }
        else
        {
            // The six record classes are fixed in Parse, so this branch handles only subprogram
            // records.
            if (program == nullptr)
                return Fail(record.line, "a subprogram before the program of its stage");
            if (!record.argument.empty())
                return Fail(record.line, "a subprogram takes no argument");
            program->m_SubPrograms.emplace_back();
            SerializedSubProgram& sub = program->m_SubPrograms.back();
            ShaderAssetRecord::CompiledProgram compiled;
            bool hasCode = false;
            // Only variants inside a shader may carry code; passes outside a shader pass null, and
            // there a code field fails.
            if (!SubProgram(record, sub, shader != nullptr ? &compiled.code : nullptr, hasCode))
                return false;
            // A variant without code keeps its full layout where it is stored.
            if (!hasCode)
                continue;
            // The blob entry carries the program and its layout; the stored variant names it.
            compiled.variant = sub;
            // The index counts code-carrying variants across all passes and stages of the shader:
            // the third such variant gets 2. The stored variant then keeps only this index, with
            // its channels and parameters cleared, while the compiled entry keeps the full layout.
            sub.m_BlobIndex = static_cast<std::uint32_t>(shader->programs.size());
            sub.m_Channels = SerializedBindChannels();
            ClearParameters(sub);
            shader->programs.push_back(std::move(compiled));
        }
    }
    return true;
}
} // namespace

// Parsing and reading share the one error text. Read appends to the shaders and passes the
// description already holds; nothing is cleared first.
bool ShaderRecordDescription::Parse(const core::string& text, core::string& error, const core::string& folder)
{
    std::vector<ManifestObject> records;
    if (!ParseRecordDescription(text, {"shader", "property", "subshader", "pass", "program", "subprogram"}, records,
                                error))
        return false;
    ShaderRecordReader reader(*this, error, folder);
    return reader.Read(records);
}

// Writes only the standalone passes (m_Passes), one after another with no count or separator
// between them. On failure, bytes keep the passes already written.
bool ShaderRecordDescription::WriteStreamed(std::vector<std::uint8_t>& bytes, core::string& error)
{
    error.clear();
    bytes.clear();
    for (std::size_t i = 0; i < m_Passes.size(); ++i)
    {
        SerializedPass& pass = m_Passes[i];
        // Writing rebuilds the name table; a keyword it cannot index is a fault, not a loss.
        if (!pass.CreateNamesTable())
        {
            error = Format("pass %zu (%s): a keyword could not be written (logged)", i, pass.m_Name.c_str());
            return false;
        }
        // Each pass is streamed into its own temporary buffer, and the buffer is appended to bytes
        // once writing completes.
        dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
        // The pass is written as a whole under the name "Base", using the flags set in the Init
        // call above.
        writer.Transfer(pass, "Base");
        // Writing must be completed before the buffer is read; if it does not complete, nothing
        // from this pass is appended.
        if (!writer.GetCachedWriter().CompleteWriting())
        {
            error = Format("pass %zu (%s) could not be written", i, pass.m_Name.c_str());
            return false;
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.end());
    }
    return true;
}
