#pragma once
// The codec layer: one compressor and one decompressor interface over the engine's two
// compression libraries, chosen by CompressionType.
//
//   Decompressor* d = CreateDecompressor(type, kMemFile);
//   if (d != nullptr) { ...; PLX_DELETE(d, kMemFile); }
//
// An unsupported type is logged once per request and gives null; "none" gives null
// without a message. Callers test for null and free the object under the same label.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/utilities/Compressor.h"
#include "runtime/utilities/Decompressor.h"

Compressor* CreateCompressor(CompressionType type, MemLabelId label);
Decompressor* CreateDecompressor(CompressionType type, MemLabelId label);
