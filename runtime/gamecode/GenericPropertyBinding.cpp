/*
 * Keeps parallel per-slot arrays of path hashes, getters, setters and value types, filled in order
 * by Register. GenerateBinding turns a curve path into its hash. BindValue turns that hash into a
 * slot index stored in the bound curve. The float accessors then call that slot's getter or setter
 * directly. Object-reference curves are refused at both binding steps.
 */
#include "runtime/gamecode/GenericPropertyBinding.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
// CRC-32 over exactly length bytes, so a path hashes the same from strlen on a C string as from a
// core::string's size.
std::uint32_t PathHash(const char* path, std::size_t length)
{
    return CRCDone(CRCFeed(CRCBegin(), reinterpret_cast<const std::uint8_t*>(path), length));
}
} // namespace

void GenericPropertyBinding::Register(const char* path, const Plenx::Type* valueType, GetFloatFunction getter,
                                      SetFloatFunction setter)
{
    if (m_Count >= kMaxProperties)
    {
        AssertString("A generic property binding holds at most 16 properties");
        return;
    }
    // Only the hash is kept, not the path, so the caller's buffer is not needed after this call.
    m_Hashes[m_Count] = PathHash(path, std::strlen(path));
    m_Getters[m_Count] = getter;
    m_Setters[m_Count] = setter;
    m_ValueTypes[m_Count] = valueType;
    ++m_Count;
}

int GenericPropertyBinding::FindHashIndex(std::uint32_t hash) const
{
    for (std::uint32_t i = 0; i < m_Count; ++i)
        if (m_Hashes[i] == hash)
            return static_cast<int>(i);
    return -1;
}

float GenericPropertyBinding::GetFloatValue(const PlenxEngine::Animation::BoundCurve& bind) const
{
    // bind.attribute is the slot index BindValue wrote, not the path hash, so no search happens
    // per read or write.
    return m_Getters[bind.attribute](bind.targetObject);
}

void GenericPropertyBinding::SetFloatValue(const PlenxEngine::Animation::BoundCurve& bind, float value) const
{
    m_Setters[bind.attribute](bind.targetObject, value);
}

void GenericPropertyBinding::SetPPtrValue(const PlenxEngine::Animation::BoundCurve&, int) const {}

int GenericPropertyBinding::GetPPtrValue(const PlenxEngine::Animation::BoundCurve&) const
{
    return 0;
}

bool GenericPropertyBinding::GenerateBinding(const core::string& path, bool isPPtrCurve,
                                             PlenxEngine::Animation::GenericBinding& outputBinding) const
{
    const std::uint32_t hash = PathHash(path.c_str(), path.size());
    if (isPPtrCurve)
        return false;
    if (FindHashIndex(hash) == -1)
        return false;
    // The hash, not the slot, goes into the generic binding; BindValue searches again to get the
    // slot.
    outputBinding.attribute = hash;
    return true;
}

const Plenx::Type* GenericPropertyBinding::BindValue(Object&, const PlenxEngine::Animation::GenericBinding& binding,
                                                     PlenxEngine::Animation::BoundCurve& bound) const
{
    const int index = FindHashIndex(binding.attribute);
    if (index == -1 || binding.IsPPtrCurve())
        return nullptr;
    bound.attribute = static_cast<std::uint32_t>(index);
    return m_ValueTypes[index];
}
