/*
 * Parses the compact stored form of one compiled variant into a SerializedSubProgram. A BlobReader
 * walks the buffer once, front to back, and its failure is sticky. LoadGpuProgramFromData reads
 * the header, keywords, code and vertex bindings, then hands the reader to ReadConstantBuffers and
 * ReadResources, which turn each record into Add or Bind calls on the sub-program. A unique_ptr
 * owns the sub-program until every read and the final bounds check pass, so any failure frees it.
 * GetGpuProgramTypeFromData reads only the first two words.
 */
#include "runtime/shaders/GpuProgramBlob.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/SerializedSubProgram.h"
#include "runtime/utilities/Format.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
// Reads words and texts in order; the first read past the end fails this and every later
// read.
class BlobReader
{
public:
    // The cursor starts at begin and only ever moves forward, and only after a check against
    // m_End.
    BlobReader(const unsigned char* begin, const unsigned char* end) : m_Begin(begin), m_Cursor(begin), m_End(end) {}

    bool Word(std::uint32_t& value)
    {
        // Sets m_Ok to false and returns false in one expression; once m_Ok is false, every later
        // Word, Bytes, Text or Skip fails without moving the cursor.
        if (!m_Ok || Remaining() < 4)
            return m_Ok = false;
        // Builds the value byte by byte in little-endian order, so the result does not depend on
        // the host's byte order or alignment; the bytes 01 00 00 00 give 1.
        value = std::uint32_t(m_Cursor[0]) | std::uint32_t(m_Cursor[1]) << 8 | std::uint32_t(m_Cursor[2]) << 16 |
                std::uint32_t(m_Cursor[3]) << 24;
        m_Cursor += 4;
        return true;
    }
    // Length, bytes, padding to a multiple of four from the length word; 64-bit sums so a
    // huge length cannot wrap.
    bool Bytes(const unsigned char*& data, std::uint32_t& length)
    {
        if (!Word(length))
            return false;
        // For example, a length of 5 pads to 8, a length of 8 stays 8 and a length of 0 takes no
        // bytes, so the next read starts after the padding.
        const std::uint64_t padded = (std::uint64_t(length) + 3u) & ~std::uint64_t(3);
        if (padded > Remaining())
            return m_Ok = false;
        // data points into the caller's buffer and no bytes are copied here, so it is only usable
        // while the blob is.
        data = m_Cursor;
        m_Cursor += padded;
        return true;
    }
    bool Text(std::string& text)
    {
        const unsigned char* data = nullptr;
        std::uint32_t length = 0;
        if (!Bytes(data, length))
            return false;
        // Texts have an explicit length rather than a terminator, so any zero bytes inside are
        // kept and the padding bytes are left out.
        text.assign(reinterpret_cast<const char*>(data), length);
        return true;
    }
    bool Skip(std::uint64_t bytes)
    {
        if (!m_Ok || bytes > Remaining())
            return m_Ok = false;
        m_Cursor += bytes;
        return true;
    }
    // Never negative, because the cursor is only advanced after a check against m_End; Offset
    // measures from the blob's first byte.
    std::uint64_t Remaining() const { return static_cast<std::uint64_t>(m_End - m_Cursor); }
    std::uint64_t Offset(const unsigned char* at) const { return static_cast<std::uint64_t>(at - m_Begin); }
    bool Ok() const { return m_Ok; }

private:
    const unsigned char* m_Begin;
    const unsigned char* m_Cursor;
    const unsigned char* m_End;
    bool m_Ok = true;
};

bool ReadParameter(BlobReader& reader, Quellform::SerializedSubProgram& sub, const std::string& prefix)
{
    std::string name;
    // The six words that follow the name, by how they are used below: type, a value that only
    // matrices take, a value that only vectors take, the matrix flag, the array size and the
    // index.
    std::uint32_t words[6];
    if (!reader.Text(name))
        return false;
    for (std::uint32_t& word : words)
        if (!reader.Word(word))
            return false;
    // Struct members get dotted names: the prefix "Light" with the name "color" gives
    // "Light.color"; an empty prefix keeps the name as stored.
    const std::string full = prefix.empty() ? name : prefix + "." + name;
    const ShaderParamType type = static_cast<ShaderParamType>(words[0]);
    const int arraySize = static_cast<int>(words[4]);
    const int index = static_cast<int>(words[5]);
    // A nonzero fourth word makes a matrix parameter that takes the second word as its last
    // argument; otherwise it is a vector parameter that takes the third word.
    if (words[3] != 0)
        sub.AddMatrixParam(full.c_str(), index, arraySize, type, static_cast<int>(words[1]));
    else
        sub.AddVectorParam(full.c_str(), index, arraySize, type, static_cast<int>(words[2]));
    return true;
}

bool ReadConstantBuffers(BlobReader& reader, Quellform::SerializedSubProgram& sub, std::uint32_t version)
{
    std::uint32_t count = 0;
    if (!reader.Word(count))
        return false;
    for (std::uint32_t c = 0; c < count; ++c)
    {
        std::string name;
        std::uint32_t size = 0, parameters = 0;
        if (!reader.Text(name) || !reader.Word(size) || !reader.Word(parameters))
            return false;
        // Record 0 holds the values outside any constant buffer.
        if (c != 0)
            sub.SetConstBuffer(name.c_str(), static_cast<int>(size));
        // Parameters in a record are read with an empty prefix, so their stored names are used
        // unchanged.
        for (std::uint32_t p = 0; p < parameters; ++p)
            if (!ReadParameter(reader, sub, std::string()))
                return false;
        // Blobs older than kGpuProgramBlobStructsVersion have no struct count after the
        // parameters; reading one anyway would take the first word of the next record.
        if (version < kGpuProgramBlobStructsVersion)
            continue;
        std::uint32_t structs = 0;
        if (!reader.Word(structs))
            return false;
        for (std::uint32_t s = 0; s < structs; ++s)
        {
            std::string structName;
            std::uint32_t index = 0, arraySize = 0, structSize = 0, members = 0;
            if (!reader.Text(structName) || !reader.Word(index) || !reader.Word(arraySize) ||
                !reader.Word(structSize) || !reader.Word(members))
                return false;
            // The struct is added before its members are read, so in the sub-program its members
            // come after it and carry its name as their prefix.
            sub.AddStructParam(structName.c_str(), static_cast<int>(index), static_cast<int>(arraySize),
                               static_cast<int>(structSize));
            // Outside a constant buffer the struct is dropped and its members stay plain
            // parameters under their dotted names.
            for (std::uint32_t m = 0; m < members; ++m)
                if (!ReadParameter(reader, sub, structName))
                    return false;
        }
    }
    return true;
}

bool ReadResources(BlobReader& reader, Quellform::SerializedSubProgram& sub, std::uint32_t version)
{
    std::uint32_t count = 0;
    if (!reader.Word(count))
        return false;
    for (std::uint32_t r = 0; r < count; ++r)
    {
        std::string name;
        std::uint32_t kind = 0, index = 0, extra = 0;
        if (!reader.Text(name) || !reader.Word(kind) || !reader.Word(index) || !reader.Word(extra))
            return false;
        // Kinds: 0 texture, 1 constant buffer binding, 2 buffer, 3 random-write image, 4 sampler.
        // Any other kind has already had its name and three words read, so it is dropped and the
        // reader stays in step with the records that follow.
        switch (kind)
        {
        case 0:
        {
            std::uint32_t multisampled = 0;
            // Only newer blobs store the extra word for textures; for older ones the && skips the
            // read and multisampled stays 0, which means false.
            if (version > kGpuProgramBlobLastWithoutMultisampled && !reader.Word(multisampled))
                return false;
            // extra holds the sampler unit in its upper 24 bits and the dimension in its low byte,
            // read as a signed value. The value 0x00000302 gives sampler 3 and dimension 2; all
            // ones in the upper 24 bits give sampler -1.
            const std::uint32_t sampler = extra >> 8;
            sub.AddTextureParam(name.c_str(), static_cast<int>(index), sampler == 0xFFFFFFu ? -1 : static_cast<int>(sampler),
                                multisampled != 0, static_cast<TextureDimension>(static_cast<std::int8_t>(extra & 0xFFu)));
            break;
        }
        case 1: sub.BindCB(name.c_str(), static_cast<int>(index)); break;
        case 2: sub.AddBufferParam(name.c_str(), static_cast<int>(index)); break;
        case 3: sub.AddUAVParam(name.c_str(), static_cast<int>(index), static_cast<int>(extra)); break;
        // Unlike the other kinds, samplers pass extra unchanged as the first argument and the
        // index second.
        case 4: sub.AddSamplerParam(extra, static_cast<int>(index)); break;
        default: break;
        }
    }
    return true;
}
} // namespace

ShaderGpuProgramType GetGpuProgramTypeFromData(const unsigned char* begin, const unsigned char* end)
{
    // The null and order checks come before any read. Every failure returns 0, which is also what
    // a blob whose stored type is 0 returns.
    BlobReader reader(begin, end);
    std::uint32_t version = 0, type = 0;
    if (begin == nullptr || end < begin || !reader.Word(version) || !reader.Word(type) ||
        version < kGpuProgramBlobOldestVersion)
        return static_cast<ShaderGpuProgramType>(0);
    return static_cast<ShaderGpuProgramType>(type);
}

Quellform::SerializedSubProgram* LoadGpuProgramFromData(const unsigned char* begin, const unsigned char* end,
                                                        unsigned int& codeOffset)
{
    if (begin == nullptr || end < begin)
        return nullptr;
    BlobReader reader(begin, end);
    std::uint32_t version = 0, type = 0, keywordCount = 0;
    // Skip(16) steps over four header words that this loader does not read. The version is
    // compared only after the reads succeed; either failure gives null.
    if (!reader.Word(version) || !reader.Word(type) || !reader.Skip(16) || !reader.Word(keywordCount) ||
        version < kGpuProgramBlobOldestVersion)
        return nullptr;

    // Every early return below deletes the half-built sub-program; only release() at the end hands
    // it to the caller.
    std::unique_ptr<Quellform::SerializedSubProgram> sub(new Quellform::SerializedSubProgram());
    // These fields are not stored in the blob and get fixed values here.
    sub->m_ShaderHardwareTier = 3;
    sub->m_GpuProgramType = static_cast<ShaderGpuProgramType>(type);
    sub->m_ShaderRequirements = 0;
    sub->m_BlobIndex = 0xFFFFFFFFu;
    // The loader adds parameters one by one; typical programs fit these without growing.
    sub->m_VectorParams.reserve(8);
    sub->m_MatrixParams.reserve(4);
    sub->m_TextureParams.reserve(4);

    // Each keyword name is turned into an index through keywords::Create and enabled in the
    // sub-program's set; a bad length stops the whole load.
    for (std::uint32_t k = 0; k < keywordCount; ++k)
    {
        std::string keyword;
        if (!reader.Text(keyword))
            return nullptr;
        sub->m_KeywordSet.Enable(keywords::Create(keyword.c_str()));
    }

    const unsigned char* code = nullptr;
    std::uint32_t codeLength = 0;
    if (!reader.Bytes(code, codeLength))
        return nullptr;
    // The code bytes are copied, so the sub-program keeps no pointer into the blob.
    sub->m_ProgramCode.assign(code, code + codeLength);
    // The offset is that of the first code byte, just after the length word, not the offset of the
    // length word.
    const std::uint64_t offset = reader.Offset(code);

    std::uint32_t sourceMap = 0, bindings = 0;
    if (!reader.Word(sourceMap) || !reader.Word(bindings))
        return nullptr;
    // Each binding is two words, so a count that cannot fit in the remaining bytes is rejected
    // before any binding is made; the 64-bit product cannot overflow for any 32-bit count.
    if (std::uint64_t(bindings) * 8u > reader.Remaining())
        return nullptr;
    for (std::uint32_t b = 0; b < bindings; ++b)
    {
        std::uint32_t source = 0, target = 0;
        if (!reader.Word(source) || !reader.Word(target))
            return nullptr;
        sub->m_Channels.Bind(static_cast<std::int32_t>(source), static_cast<VertexComponent>(target));
    }
    // The stored source mask is ORed into whatever Bind has already set rather than replacing it.
    sub->m_Channels.m_SourceMap |= sourceMap;

    if (!ReadConstantBuffers(reader, *sub, version) || !ReadResources(reader, *sub, version))
        return nullptr;
    // A blob that parses fully is still rejected when a parameter lies outside its bounds, and the
    // error names that parameter.
    const core::string problem = Quellform::FindParameterOutOfBounds(*sub);
    if (!problem.empty())
    {
        ErrorString(Format("GPU program data not loaded: %s is out of bounds.", problem.c_str()));
        return nullptr;
    }
    // codeOffset is written only here, so every failure path leaves the caller's value untouched.
    codeOffset = static_cast<unsigned int>(offset);
    return sub.release();
}
