#pragma once
// Shader passes built from a text description, in the data writer's line form
// (DataFolderManifest.h) under directives of their own:
//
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
// (m_Tags = {LightMode: "ForwardBase"}). A variant's program itself is not part of the
// pass: files keep it in the shader's GPU program blobs, which m_BlobIndex names.
// Lists of parameters are arrays of structures; members not given keep a new record's
// values. Unknown fields and values that do not fit their field are faults of the text.
//
// Needs the shader runtime's tables (tags, keywords, property names) started. Main thread.

#include "runtime/containers/String.h"
#include "runtime/shaders/SerializedPass.h"

#include <cstdint>
#include <vector>

class ShaderRecordDescription
{
public:
    // Reads the whole text; false with "line N: <what is wrong>" in error.
    [[nodiscard]] bool Parse(const core::string& text, core::string& error);

    // The streamed bytes (little-endian) of every pass, one after the other.
    [[nodiscard]] bool WriteStreamed(std::vector<std::uint8_t>& bytes, core::string& error);

    std::vector<Quellform::SerializedPass> m_Passes;
};
