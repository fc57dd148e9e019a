#pragma once
// Instantiates a record's Transfer for every back end that reads, writes or describes
// shader records. Used in the records' source files only.

#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"

#define PLX_INSTANTIATE_SHADER_RECORD(TYPE)                                                   \
    template void TYPE::Transfer<GenerateTypeTreeTransfer>(GenerateTypeTreeTransfer&);        \
    template void TYPE::Transfer<SafeBinaryRead>(SafeBinaryRead&);                            \
    template void TYPE::Transfer<StreamedBinaryRead<false>>(StreamedBinaryRead<false>&);      \
    template void TYPE::Transfer<StreamedBinaryWrite<false>>(StreamedBinaryWrite<false>&);
