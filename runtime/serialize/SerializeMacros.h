#pragma once
// How a serialisable engine class connects its one Transfer template to the back ends.
//
// In the class body, after PLX_DECLARE_OBJECT: PLX_DECLARE_SERIALIZE() declares the
// back ends' virtual redirections and the Transfer template. In the class's source file,
// after the Transfer definition: PLX_IMPLEMENT_SERIALIZE(Class) instantiates Transfer for
// each back end. The safe reader and the type-tree generator see the object's fields below
// a root "Base" whose type string is the class name; the streamed back ends and the
// remapper transfer the fields directly. A class's Transfer begins with Super::Transfer.
// The byte-swapping streamed slots keep Object's empty bodies: data of the other byte
// order is read by the safe reader.

#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"

#define PLX_DECLARE_SERIALIZE()                                                                                        \
public:                                                                                                                \
    using Super::VirtualRedirectTransfer;                                                                              \
    void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) override;                                       \
    void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) override;                                        \
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override;                                                \
    void VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer) override;                                         \
    void VirtualRedirectTransfer(SafeBinaryRead& transfer) override;                                                   \
    template <class TransferFunction>                                                                                  \
    void Transfer(TransferFunction& transfer);

#define PLX_IMPLEMENT_SERIALIZE(TYPE)                                                                                  \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer)                                           \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer)                                            \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::VirtualRedirectTransfer(RemapPPtrTransfer& transfer)                                                    \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer)                                             \
    {                                                                                                                  \
        transfer.TransferBase(*this);                                                                                  \
    }                                                                                                                  \
    void TYPE::VirtualRedirectTransfer(SafeBinaryRead& transfer)                                                       \
    {                                                                                                                  \
        transfer.TransferBase(*this);                                                                                  \
    }
