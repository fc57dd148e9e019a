#pragma once
// Builds GPU program blobs word by word for the tests and the fuzz seeds.

#include <cstdint>
#include <string>
#include <vector>

namespace blobtest
{
struct BlobWriter
{
    std::vector<std::uint8_t> bytes;
    BlobWriter& Word(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    BlobWriter& Text(const std::string& text)
    {
        Word(static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    BlobWriter& Header(std::uint32_t version, std::uint32_t type, std::uint32_t keywordCount)
    {
        Word(version).Word(type).Word(0).Word(0).Word(0).Word(0);
        return Word(keywordCount);
    }
    // name, type, rows, columns, matrix flag, array size, index
    BlobWriter& Parameter(const std::string& name, std::uint32_t type, std::uint32_t rows, std::uint32_t columns,
                          bool matrix, std::uint32_t arraySize, std::uint32_t index)
    {
        Text(name).Word(type).Word(rows).Word(columns).Word(matrix ? 1 : 0).Word(arraySize);
        return Word(index);
    }
};

// A blob of the version with every section filled: two keywords, six code bytes, two
// bindings, the loose values, a constant buffer with a struct (from the struct version on)
// and one resource of each kind.
inline std::vector<std::uint8_t> FullBlob(std::uint32_t version)
{
    BlobWriter w;
    w.Header(version, 5, 2).Text("BLOB_KEYWORD_A").Text("BLOB_KEYWORD_B");
    w.Text("CODE!!");
    w.Word(0x10).Word(2).Word(0).Word(0).Word(3).Word(0);
    w.Word(2);
    w.Text("$Globals").Word(999).Word(2);
    w.Parameter("_Color", 0, 1, 4, false, 0, 0).Parameter("_Matrix", 0, 4, 4, true, 0, 16);
    if (version >= 201703280u)
        w.Word(0);
    w.Text("PerDrawBlock").Word(128).Word(1).Parameter("_World", 0, 4, 4, true, 0, 0);
    if (version >= 201703280u)
        w.Word(1).Text("Light").Word(64).Word(2).Word(32).Word(1).Parameter("color", 3, 1, 4, false, 0, 0);
    w.Word(6);
    w.Text("_MainTex").Word(0).Word(1).Word(0x00000302u);
    if (version > 201708219u)
        w.Word(1);
    w.Text("PerDrawBlock").Word(1).Word(4).Word(0);
    w.Text("_Buffer").Word(2).Word(5).Word(0);
    w.Text("_Target").Word(3).Word(6).Word(9);
    w.Text("").Word(4).Word(7).Word(0x55);
    w.Text("ignored").Word(7).Word(1).Word(2);
    return w.bytes;
}
} // namespace blobtest
