#pragma once
// Counts the calls that reach chosen entry points of an ApiGLES: each counted slot is
// swapped for a wrapper that counts, remembers its first argument values and forwards to
// the real function. The slots are put back when the counter goes.

#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include <map>
#include <string>
#include <vector>

namespace gltest
{
struct CallRecord
{
    std::string name;
    std::vector<unsigned long long> arguments;
};

class GLCallCounter
{
public:
    explicit GLCallCounter(ApiGLES& api);
    ~GLCallCounter();
    int Count(const std::string& name) const;
    int Total() const { return static_cast<int>(m_Calls.size()); }
    const std::vector<CallRecord>& Calls() const { return m_Calls; }
    // The arguments of the last call of the name (empty when none).
    std::vector<unsigned long long> Last(const std::string& name) const;
    void Reset() { m_Calls.clear(); }

    static GLCallCounter* s_Active;
    std::vector<CallRecord> m_Calls;
    ApiGLES& m_Api;
    ApiGLES m_Saved; // the real slots
};
} // namespace gltest
