#pragma once
// A small stand-in transfer back end for the tests of the types' Transfer functions: the
// writer records every leaf field with its name path and bytes, the reader plays a
// recording back by name, as the safe reader does (missing fields are left untouched).

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace mathtest
{
struct TransferField
{
    std::string path; // nested names joined with '.'
    std::vector<std::uint8_t> bytes;
};

struct TransferRecording
{
    int version = 0;
    int alignments = 0;
    std::vector<TransferField> fields;
};

template <bool kReading>
class MockTransfer
{
public:
    explicit MockTransfer(TransferRecording& recording, int storedVersion = 0)
        : m_Recording(recording), m_StoredVersion(storedVersion)
    {
    }

    bool IsReading() const { return kReading; }
    bool IsWriting() const { return !kReading; }
    void SetVersion(int version)
    {
        if (!kReading)
            m_Recording.version = version;
    }
    // True when reading data stored with exactly this version.
    bool IsOldVersion(int version) const { return kReading && m_StoredVersion == version; }
    void Align()
    {
        if (!kReading)
            ++m_Recording.alignments;
    }

    template <typename T>
    void Transfer(T& data, const char* name)
    {
        const std::string saved = m_Path;
        m_Path = m_Path.empty() ? name : m_Path + "." + name;
        if constexpr (std::is_arithmetic_v<T>)
        {
            if constexpr (kReading)
            {
                for (const TransferField& f : m_Recording.fields)
                {
                    if (f.path == m_Path && f.bytes.size() == sizeof(T))
                    {
                        std::memcpy(&data, f.bytes.data(), sizeof(T));
                        break;
                    }
                }
            }
            else
            {
                TransferField f{m_Path, std::vector<std::uint8_t>(sizeof(T))};
                std::memcpy(f.bytes.data(), &data, sizeof(T));
                m_Recording.fields.push_back(f);
            }
        }
        else
        {
            data.Transfer(*this);
        }
        m_Path = saved;
    }

private:
    TransferRecording& m_Recording;
    int m_StoredVersion;
    std::string m_Path;
};

typedef MockTransfer<false> MockWriter;
typedef MockTransfer<true> MockReader;

inline std::vector<std::string> FieldPaths(const TransferRecording& recording)
{
    std::vector<std::string> paths;
    for (const TransferField& f : recording.fields)
        paths.push_back(f.path);
    return paths;
}

inline std::size_t FieldSize(const TransferRecording& recording, const std::string& path)
{
    for (const TransferField& f : recording.fields)
        if (f.path == path)
            return f.bytes.size();
    return 0;
}
}
