#pragma once
// The preload record's class for tests below scene loading: the project's writer puts one
// at the head of the managers' assets and the start-up loader finds it by name, but the
// class itself (runtime/preloadmanager/PreloadData.h) lies above the settings and input.
// Registered under the record's name, persistent type and stored fields, so the data folders
// these tests build and load are the player's. Tests that link the scene loading register
// the real class instead, never both.

#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <type_traits>
#include <vector>

namespace plenxtest
{
class FakePreloadData : public NamedObject
{
    PLX_DECLARE_OBJECT(FakePreloadData, NamedObject)
    FakePreloadData(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Assets(label) {}

    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    using Super::VirtualRedirectTransfer;
    void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) override { Transfer(transfer); }
    void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) override { Transfer(transfer); }
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override { Transfer(transfer); }
    void VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer) override { transfer.TransferBase(*this); }
    void VirtualRedirectTransfer(SafeBinaryRead& transfer) override { transfer.TransferBase(*this); }

    // The stored fields of the record, in its order.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Assets, "m_Assets");
        if constexpr (!std::is_same_v<TransferFunction, RemapPPtrTransfer>)
            transfer.Transfer(m_Dependencies, "m_Dependencies");
    }

    dynamic_array<PPtr<Object>> m_Assets;
    std::vector<core::string> m_Dependencies;
};

} // namespace plenxtest

template <> struct ClassAttributes<plenxtest::FakePreloadData> : ::detail::AttributeList<HasNoReferencesAttribute>
{
};

namespace plenxtest
{
inline void RegisterFakePreloadDataForTests()
{
    ::detail::RegisterObjectClass<FakePreloadData, kClassNoFlags>("PreloadData", "", 150);
}
} // namespace plenxtest
