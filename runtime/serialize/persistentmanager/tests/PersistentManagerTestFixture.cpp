/*
 * Serializes the two test classes. PersistTestObject transfers its value, flag, name, floats and
 * two references in a fixed order, and while reading it can run the static test hooks declared in
 * the header. PersistTestWide writes m_Extra only while s_WriteExtra is set, so the same class can
 * be saved in two layouts. The hooks are plain statics shared by every read, so a test that sets
 * one must clear it before other loads run.
 */
#include "runtime/serialize/persistentmanager/tests/PersistentManagerTestFixture.h"

#include "runtime/serialize/StreamedBinaryRead.h"

#include <cstring>
#include <type_traits>

std::vector<int>* PersistTestObject::s_AwakeOrder = nullptr;
bool PersistTestObject::s_DereferenceOtherWhileReading = false;
bool PersistTestObject::s_FetchResourceImagesWhileReading = false;
bool PersistTestWide::s_WriteExtra = false;

template <class TransferFunction>
void PersistTestObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Flag, "m_Flag");
    // Pads the stream after the one-byte m_Flag before the string is transferred.
    transfer.Align();
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Reference, "m_Reference");
    transfer.Transfer(m_Other, "m_Other");
    // m_Other is held as an immediate reference is: its target is produced as soon as the
    // reference is read.
    if (transfer.IsReading() && transfer.HasFlag(kLoadingThreadRead))
        PreallocateObjectFromPersistentManager(m_Other.GetInstanceID(), true);
    if (transfer.IsReading() && s_DereferenceOtherWhileReading)
        (void)static_cast<Object*>(m_Other);
    // Only the streamed binary reader offers GetCachedReader; if constexpr keeps every other
    // transfer function compiling without that call.
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>>)
        if (s_FetchResourceImagesWhileReading)
            for (int image = 0; image < kNbResourceImages; ++image)
            {
                const std::uint8_t* bytes = transfer.GetCachedReader().FetchResourceImageData(
                    static_cast<ActiveResourceImage>(image), 2, 4);
                // Set before the copy so that an image for which the fetch returns null keeps -1,
                // the value the tests check for a missing image.
                m_ImageWords[image] = -1;
                if (bytes != nullptr)
                    std::memcpy(&m_ImageWords[image], bytes, 4);
            }
}
PLX_IMPLEMENT_SERIALIZE(PersistTestObject)
PLX_IMPLEMENT_CLASS(PersistTestObject, 9950, kClassNoFlags)

template <class TransferFunction>
void PersistTestWide::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    if (s_WriteExtra)
        transfer.Transfer(m_Extra, "m_Extra");
}
PLX_IMPLEMENT_SERIALIZE(PersistTestWide)
PLX_IMPLEMENT_CLASS(PersistTestWide, 9951, kClassNoFlags)
