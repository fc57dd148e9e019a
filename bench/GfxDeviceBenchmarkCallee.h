#pragma once
// The reference object of the device benchmark: virtual calls whose bodies live in another
// translation unit, so the calls cannot be devirtualised or inlined, as the device's are not.

#include <cstdint>

class BenchCallee
{
public:
    virtual ~BenchCallee() = default;
    virtual void Call0() = 0;
    virtual bool Call1() = 0;
    virtual void Call2(int value) = 0;
};

BenchCallee* CreateBenchCallee();
void DestroyBenchCallee(BenchCallee* callee);
