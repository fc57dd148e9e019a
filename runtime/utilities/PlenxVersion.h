#pragma once
// An engine version ("5.6.1f3": major, minor, revision, release type, release number)
// parsed from its text form and compared field by field. The build settings refuse data
// written by engine versions older than "5.0.0a1".

#include <cstdint>

class PlenxVersion
{
public:
    enum ReleaseType : std::int32_t
    {
        kAlpha = 0,        // "a"
        kBeta = 1,         // "b"
        kFinal = 2,        // "f"
        kPatch = 3,        // "p"
        kExperimental = 4, // "x"
    };

    // Every field 0.
    PlenxVersion() = default;
    // Parses the text; malformed text is logged as an error and keeps the fields parsed
    // up to the fault (the rest stay 0).
    explicit PlenxVersion(const char* text);

    std::int32_t GetMajor() const { return m_Major; }
    std::int32_t GetMinor() const { return m_Minor; }
    std::int32_t GetRevision() const { return m_Revision; }
    std::int32_t GetReleaseType() const { return m_ReleaseType; }
    std::int32_t GetReleaseNumber() const { return m_ReleaseNumber; }

    // The first unequal field, in order major, minor, revision, release type, release
    // number, decides (alpha < beta < final < patch < experimental).
    bool operator<(const PlenxVersion& other) const { return Compare(other) < 0; }
    bool operator>(const PlenxVersion& other) const { return Compare(other) > 0; }
    bool operator==(const PlenxVersion& other) const { return Compare(other) == 0; }

    // The running engine's version, parsed at start-up from the engine version string.
    static const PlenxVersion& kCurrentVersion;

private:
    int Compare(const PlenxVersion& other) const;

    std::int32_t m_Major = 0;
    std::int32_t m_Minor = 0;
    std::int32_t m_Revision = 0;
    std::int32_t m_ReleaseType = 0;
    std::int32_t m_ReleaseNumber = 0;
};
