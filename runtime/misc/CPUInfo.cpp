#include "runtime/misc/CPUInfo.h"

#include <cpuid.h>

namespace
{
constexpr bool Bit(std::uint64_t value, int bit)
{
    return ((value >> bit) & 1u) != 0;
}

// Detected before main, so every later reader sees the final flags.
[[maybe_unused]] const CPUInfo& s_DetectedAtStart = GetCPUInfo();
} // namespace

CPUInfo CPUInfo::FromRegisters(const CPUIDRegisters& registers)
{
    CPUInfo info;
    const std::uint32_t ecx = registers.highestBasicLeaf != 0 ? registers.leaf1Ecx : 0;
    info.m_IsSSE2Supported = registers.highestBasicLeaf != 0 && Bit(registers.leaf1Edx, 26);
    info.m_IsSSE3Supported = Bit(ecx, 0);
    info.m_IsSupplementalSSE3Supported = Bit(ecx, 9);
    info.m_IsFMASupported = Bit(ecx, 12);
    info.m_IsSSE41Supported = Bit(ecx, 19);
    info.m_IsSSE42Supported = Bit(ecx, 20);
    info.m_IsFP16CSupported = Bit(ecx, 29);
    // The processor has AVX and the operating system saves both the SSE and the AVX state.
    info.m_IsAVXSupported = Bit(ecx, 27) && Bit(ecx, 28) && Bit(registers.xcr0, 1) && Bit(registers.xcr0, 2);
    if (info.m_IsAVXSupported && registers.highestBasicLeaf >= 7)
    {
        info.m_IsAVX2Supported = Bit(registers.leaf7Ebx, 5);
        info.m_IsAVX512Supported = Bit(registers.leaf7Ebx, 16);
    }
    info.m_Initialized = true;
    return info;
}

CPUIDRegisters CPUInfo::ReadRegisters()
{
    CPUIDRegisters registers;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    registers.highestBasicLeaf = eax;
    if (registers.highestBasicLeaf >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        registers.leaf1Ecx = ecx;
        registers.leaf1Edx = edx;
        // The control register may only be read when the operating system enabled it.
        if (Bit(ecx, 27))
        {
            std::uint32_t low = 0, high = 0;
            __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
            registers.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
        }
    }
    if (registers.highestBasicLeaf >= 7)
    {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        registers.leaf7Ebx = ebx;
    }
    return registers;
}

const CPUInfo& GetCPUInfo()
{
    static const CPUInfo s_Info = CPUInfo::FromRegisters(CPUInfo::ReadRegisters());
    return s_Info;
}
