#pragma once
// Command-line options for the span of a test; the program's line is put back after.
#include "runtime/utilities/Argv.h"

#include <string>
#include <vector>

class ScopedArgv
{
public:
    explicit ScopedArgv(std::vector<std::string> options) : m_Texts(std::move(options))
    {
        m_Texts.insert(m_Texts.begin(), "test");
        for (const std::string& text : m_Texts)
            m_Pointers.push_back(text.c_str());
        SetupArgv(static_cast<int>(m_Pointers.size()), m_Pointers.data());
    }
    ~ScopedArgv() { SetupArgv(1, s_Default); }

private:
    static inline const char* s_Default[] = {"test"};
    std::vector<std::string> m_Texts;
    std::vector<const char*> m_Pointers;
};
