/*
 * Builds and logs the error for a fixed-length array whose stored element count exceeds its
 * length, naming the reader's file.
 */
#include "runtime/serialize/StreamedBinaryRead.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

void ReportFixedLengthArrayOverflow(const CachedReader& reader, std::size_t stored, std::size_t length)
{
    // With no cacher the message shows an empty path.
    core::string path = reader.GetCacher() != nullptr ? reader.GetCacher()->GetPathName() : core::string();
    ErrorString(Format("The file '%s' stores %zu elements for a fixed-length array of %zu; the extra elements are "
                       "dropped.",
                       path.c_str(), stored, length));
}
