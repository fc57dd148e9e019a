/*
 * Serializes a FuzzImageUser field by field after its base class: the image index, the range
 * inside that image, then the reference. Only on a streamed binary read of a serialized file does
 * it also fetch the range's bytes and sum them into m_FetchedSum.
 */
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"

#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/serialize/StreamedBinaryRead.h"

#include <type_traits>

template <class TransferFunction> void FuzzImageUser::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Image, "m_Image");
    transfer.TransferResourceImage(static_cast<ActiveResourceImage>(m_Image), "m_Data", m_Data);
    transfer.Transfer(m_Reference, "m_Reference");
    // Only the streamed reader of a serialized file is handed the file's images.
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>>)
        if (transfer.HasFlag(kSerializedFileReferences))
        {
            // Reset first so that a failed fetch leaves -1 rather than an earlier sum; fetched
            // bytes 18 through 25 would sum to 172.
            m_FetchedSum = -1;
            const std::uint8_t* bytes = transfer.GetCachedReader().FetchResourceImageData(
                static_cast<ActiveResourceImage>(m_Image), m_Data.offset, m_Data.size);
            if (bytes != nullptr)
            {
                m_FetchedSum = 0;
                for (std::uint32_t i = 0; i < m_Data.size; ++i)
                    m_FetchedSum += bytes[i];
            }
        }
}
PLX_IMPLEMENT_SERIALIZE(FuzzImageUser)
PLX_IMPLEMENT_CLASS(FuzzImageUser, 9970, kClassNoFlags)
