/*
 * Counts online processors through sysconf; a failure (-1), or a count that does not fit an int,
 * gives 1.
 */
#include "runtime/utilities/ProcessorCount.h"

#include <climits>
#include <unistd.h>

namespace systeminfo
{
int GetProcessorCount()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1 || count > INT_MAX)
        return 1;
    return static_cast<int>(count);
}
} // namespace systeminfo
