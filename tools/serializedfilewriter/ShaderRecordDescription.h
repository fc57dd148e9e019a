#pragma once
// Shader passes and whole shader assets built from a text description, in the data writer's
// line form (DataFolderManifest.h) under directives of their own:
//
//   shader <name>        starts a shader asset; its fields are the stored shader's
//                        (m_FallbackName, m_CustomEditorName, m_Dependencies = [{from: "a",
//                        to: "b"}], m_DisableNoSubshadersMessage) and platforms = [15], the
//                        compiler platforms whose program blobs it carries (15 by default)
//   property <name>      a material property the shader declares (m_Description,
//                        m_Attributes, m_Type as 0 to 4 or "color", "vector", "float",
//                        "range", "texture", m_Flags, m_DefValue = [x, y, z, w], m_DefTexture =
//                        {m_DefaultName: "white", m_TexDim: 2})
//   subshader            a sub-shader of the current shader (m_Tags, m_LOD); passes follow
//   pass [name]          starts a pass; its name may also be given as m_Name
//   program <stage>      the stage (vertex, fragment, hull, domain, geometry) whose
//                        sub-programs follow; sets the stage's bit of the pass's mask
//   subprogram           one compiled variant of the current program
//
// Field lines after a directive set the record's stored fields by their stored names.
// Where files hold name-table indices the description gives names: parameters take
// m_Name, a variant's keywords are m_Keywords = ["A", "B"], and the table is built when
// the pass is written. A render-state value is a number (fixed), a text (the shader
// property it follows) or {val: N, name: "..."}; tag maps are structures of texts
// (m_Tags = {LightMode: "ForwardBase"}). Lists of parameters are arrays of structures;
// members not given keep a new record's values. Unknown fields and values that do not fit
// their field are faults of the text.
//
// Passes outside a shader are bare records: a variant's program is not part of them (files
// keep it in a shader's program blobs, which m_BlobIndex names). Inside a shader a variant
// may carry its program: code = "..." (the GLSL text) or codeFile = "name" (beside the
// description). Such a variant is written into the shader's blob of every platform, with
// its type, keywords, inputs and parameter lists, and its record names that entry; one
// without code keeps its record as given. Render states inside a shader start from what a
// shader compiler writes for a pass without state commands (depth test less-or-equal,
// depth writes and back-face culling on, opaque blending, stencil off).
//
// Needs the shader runtime's tables (tags, keywords, property names) started. Main thread.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/shaders/SerializedPass.h"
#include "runtime/shaders/SerializedShader.h"

#include <cstdint>
#include <vector>

// One shader asset of a description.
struct ShaderAssetRecord
{
    // A variant whose program goes into the shader's blobs: the record as described, with
    // the program's bytes.
    struct CompiledProgram
    {
        Quellform::SerializedSubProgram variant;
        dynamic_array<std::uint8_t> code{kMemDynamicArray};
    };

    int line = 0;
    Quellform::SerializedShader parsed;
    std::vector<std::uint32_t> platforms{15};
    // In blob order; the parsed form's records name them by m_BlobIndex.
    std::vector<CompiledProgram> programs;
};

class ShaderRecordDescription
{
public:
    // Reads the whole text; false with "line N: <what is wrong>" in error. codeFile names
    // are found in `folder` (the description's; empty: the working folder).
    [[nodiscard]] bool Parse(const core::string& text, core::string& error, const core::string& folder = core::string());

    // The streamed bytes (little-endian) of every pass outside a shader, one after the other.
    [[nodiscard]] bool WriteStreamed(std::vector<std::uint8_t>& bytes, core::string& error);

    std::vector<Quellform::SerializedPass> m_Passes;
    std::vector<ShaderAssetRecord> m_Shaders;
};
