#pragma once
// How the serialized shader records meet the transfer back ends: each record names itself
// and gives the fewest stream bytes one element takes, so stored counts are refused before
// anything is allocated when their elements cannot fit in what is left; a few helpers for
// the narrow fields and the names that files keep as texts.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/SerializeTraits.h"

#include <cstdint>
#include <type_traits>

#define PLX_SHADER_RECORD_TRAITS(TYPE, MINIMUM_BYTES)                                                          \
    template <>                                                                                              \
    struct SerializeTraits<TYPE> : SerializeTraitsBase<TYPE>                                                 \
    {                                                                                                        \
        static constexpr bool kMightContainPPtr = false;                                                     \
        static constexpr std::size_t kMinimumStreamedSize = MINIMUM_BYTES;                                   \
        static const char* GetTypeString(const TYPE* = nullptr) { return TYPE::GetTypeString(); }            \
        template <class TransferFunction>                                                                    \
        static void Transfer(TYPE& data, TransferFunction& transfer)                                         \
        {                                                                                                    \
            data.Transfer(transfer);                                                                         \
        }                                                                                                    \
    };

namespace Quellform
{
// Whether the field just visited was present in the data (only the safe reader can miss).
template <class TransferFunction>
bool FieldWasRead(const TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        return transfer.DidReadLastProperty();
    else
        return transfer.IsReading();
}

// A 32-bit value (an enumeration or a wide number) stored as one signed byte: the low 8 bits
// are written, the byte read back is widened with its sign.
template <class TransferFunction, class T>
void TransferAsSInt8(TransferFunction& transfer, T& value, const char* name)
{
    signed char stored = static_cast<signed char>(static_cast<std::int32_t>(value));
    transfer.Transfer(stored, name);
    if (FieldWasRead(transfer))
        value = static_cast<T>(static_cast<std::int32_t>(stored));
}

// A property name stored as its text ("<noninit>" for the unset name); reading interns it.
template <class TransferFunction>
void TransferPropertyName(TransferFunction& transfer, FastPropertyName& name, const char* fieldName)
{
    core::string text;
    if (!transfer.IsReading())
        text = name.GetName();
    transfer.Transfer(text, fieldName);
    if (FieldWasRead(transfer))
        name.Init(text.c_str());
}

// A list of records: after a read that changed its length it holds exactly the stored
// count with no spare capacity.
template <class TransferFunction, class T>
void TransferRecordList(TransferFunction& transfer, dynamic_array<T>& list, const char* name)
{
    const std::size_t before = list.size();
    transfer.Transfer(list, name);
    if (transfer.IsReading() && list.size() != before && list.capacity() != list.size())
    {
        dynamic_array<T> trimmed(list.get_memory_label());
        trimmed.reserve(list.size());
        for (T& element : list)
            trimmed.push_back(std::move(element));
        list.swap(trimmed);
    }
}
} // namespace Quellform
