/*
 * Returns the one shared clocks object, built on the first call and kept for the rest of the
 * process.
 */
#include "runtime/gamecode/TimeManagerStandIn.h"

TimeManagerClocksStandIn& GetTimeManagerClocks()
{
    static TimeManagerClocksStandIn s_Clocks;
    return s_Clocks;
}
