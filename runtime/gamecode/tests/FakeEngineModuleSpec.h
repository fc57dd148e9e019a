#pragma once
// A small engine-module table for tests of the game code: the (component, required
// component) pairs a test names, resolved by class name when the requirement registry is
// first filled, in place of the script bindings' table (artifacts/generated), which lies
// above the game code. Installed for the life of the object.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/gamecode/ComponentRequirements.h"

#include <utility>
#include <vector>

namespace plenxtest
{
class ScopedFakeEngineModuleSpec
{
public:
    explicit ScopedFakeEngineModuleSpec(std::vector<std::pair<const char*, const char*>> names)
    {
        Names() = std::move(names);
        SetEngineModuleSpecQuery(Resolve);
    }
    ~ScopedFakeEngineModuleSpec()
    {
        SetEngineModuleSpecQuery(nullptr);
        Names().clear();
    }
    ScopedFakeEngineModuleSpec(const ScopedFakeEngineModuleSpec&) = delete;
    ScopedFakeEngineModuleSpec& operator=(const ScopedFakeEngineModuleSpec&) = delete;

private:
    static std::vector<std::pair<const char*, const char*>>& Names()
    {
        static std::vector<std::pair<const char*, const char*>> s_Names;
        return s_Names;
    }
    static const EngineModuleSpec& Resolve()
    {
        static std::vector<RequireComponentSpec> s_Pairs;
        static EngineModuleSpec s_Spec;
        s_Pairs.clear();
        for (const auto& [component, required] : Names())
            s_Pairs.push_back(RequireComponentSpec{RTTI::FindTypeByName(component), RTTI::FindTypeByName(required)});
        s_Spec = EngineModuleSpec{s_Pairs.data(), s_Pairs.size()};
        return s_Spec;
    }
};
} // namespace plenxtest
