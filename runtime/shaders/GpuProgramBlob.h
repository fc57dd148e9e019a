#pragma once
// The compact stored form of one compiled variant: a blob of little-endian 32-bit words and
// padded texts holding the program type, keywords, program code, vertex inputs and the
// parameter layout. Blobs come from files: every word, text and padding is checked against
// the end before it is read, and a malformed blob yields null with nothing kept. Any
// thread (the keyword table has its own lock).

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

namespace Quellform
{
class SerializedSubProgram;
}

// Format versions: the oldest readable, the first with structure records, and the last
// without the texture's multisampled word.
inline constexpr std::uint32_t kGpuProgramBlobOldestVersion = 201609011u;
inline constexpr std::uint32_t kGpuProgramBlobStructsVersion = 201703280u;
inline constexpr std::uint32_t kGpuProgramBlobLastWithoutMultisampled = 201708219u;

// The program type of the blob; 0 when it is shorter than 8 bytes or too old.
ShaderGpuProgramType GetGpuProgramTypeFromData(const unsigned char* begin, const unsigned char* end);

// A new sub-program parsed from the blob, owned by the caller (delete it), or null when the
// blob is malformed. On success codeOffset is the offset of the first code byte.
Quellform::SerializedSubProgram* LoadGpuProgramFromData(const unsigned char* begin, const unsigned char* end,
                                                        unsigned int& codeOffset);
