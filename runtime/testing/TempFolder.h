#pragma once
// A fresh folder for one test, removed with everything in it when the object goes.

#include <filesystem>
#include <string>

namespace plenxtest
{
class TempFolder
{
public:
    // A new folder below base named prefix plus six random characters; empty when it
    // cannot be made.
    explicit TempFolder(const std::string& base = "/tmp", const std::string& prefix = "plenx-test-")
    {
        std::string pattern = base + "/" + prefix + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_Path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string Path(const std::string& relative) const { return m_Path + "/" + relative; }

private:
    std::string m_Path;
};
} // namespace plenxtest
