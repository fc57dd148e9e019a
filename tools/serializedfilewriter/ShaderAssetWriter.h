#pragma once
// The data writer's shader assets: the compiled programs of a described shader packed as the
// player reads them (one GPU program blob per variant, gathered into one platform blob per
// compiler platform, each LZ4-packed into the shader's one compressed blob with its tables),
// and the "Shader" objects of a data-folder description made from a shader description:
//
//   object 17 Shader
//     source = "shaders/error.shader.txt"   # a shader description (ShaderRecordDescription.h),
//                                           # relative to the data-folder description's folder
//
// with the object's other stored fields (m_Dependencies = [@5], say) set first; the
// description's parsed form and name replace those the fields set. The
// player writes shaders without programs: the writer hands the shader's tables to the
// shader's transfer while it writes. Main thread.

#include "runtime/containers/String.h"
#include "runtime/shaders/SerializedShader.h"

#include <cstdint>
#include <vector>

class Shader;
struct ShaderAssetRecord;

// The version written into GPU program blobs (the current layout, with multisampled words).
inline constexpr std::uint32_t kWrittenGpuProgramBlobVersion = 201802150u;

// The GPU program blob of a variant: its type, keywords, the code, its vertex inputs and its
// parameter layout.
std::vector<std::uint8_t> WriteGpuProgramBlob(const Quellform::SerializedSubProgram& variant,
                                              const dynamic_array<std::uint8_t>& code);
// A platform blob of the entries: their count, offset and size each, then the entries.
std::vector<std::uint8_t> WritePlatformBlob(const std::vector<std::vector<std::uint8_t>>& entries);
// The five tables of the shader's platforms, each platform's blob packed on its own, appended
// to the (empty) tables given.
[[nodiscard]] bool BuildShaderPlatformTables(const ShaderAssetRecord& record, Quellform::ShaderPlatformTables& tables,
                                             core::string& error);

// Gives a new shader object the described parsed form and keeps its tables for writing.
[[nodiscard]] bool FillShaderFromDescription(Shader& shader, const ShaderAssetRecord& record, core::string& error);

// Lets data-folder descriptions make shaders from their descriptions (the tool's start).
void RegisterShaderAssetWriter();
