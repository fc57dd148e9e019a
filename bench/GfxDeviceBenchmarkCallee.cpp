/*
 * Gives the benchmark callee its bodies here, in their own translation unit: each call updates a
 * private counter, and the pair of functions creates and deletes it.
 */
#include "GfxDeviceBenchmarkCallee.h"

namespace
{
class CountingCallee : public BenchCallee
{
public:
    void Call0() override { ++m_Count; }
    bool Call1() override { return ++m_Count != 0; }
    void Call2(int value) override { m_Count += static_cast<std::uint64_t>(value); }

private:
    std::uint64_t m_Count = 0;
};
} // namespace

BenchCallee* CreateBenchCallee()
{
    return new CountingCallee();
}

void DestroyBenchCallee(BenchCallee* callee)
{
    delete callee;
}
