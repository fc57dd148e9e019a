#pragma once
// The processor's instruction-set extensions, read once from the processor identification
// instruction when the process starts and never changed. The AVX family counts only when
// the operating system saves the AVX register state, since using it otherwise faults.

#include <cstdint>

// The register values detection reads: CPUID leaves 0, 1 and 7 (sub-leaf 0) and the
// extended control register 0. Only the fields that the rules below need are read.
struct CPUIDRegisters
{
    std::uint32_t highestBasicLeaf = 0;
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0;
    std::uint64_t xcr0 = 0;
};

struct CPUInfo
{
    bool m_IsSSE2Supported = false;
    bool m_IsSSE3Supported = false;
    bool m_IsSupplementalSSE3Supported = false;
    bool m_IsSSE41Supported = false;
    bool m_IsSSE42Supported = false;
    bool m_IsAVXSupported = false;
    bool m_IsAVX2Supported = false;
    bool m_IsAVX512Supported = false;
    bool m_IsFP16CSupported = false;
    bool m_IsFMASupported = false;
    bool m_Initialized = false;

    // The flags of these register values.
    static CPUInfo FromRegisters(const CPUIDRegisters& registers);
    // The running processor's registers; leaves past the highest basic leaf, and the control
    // register without the operating system's save support, stay 0.
    static CPUIDRegisters ReadRegisters();
};

// The flags of the running processor, detected during static initialisation. Any thread.
const CPUInfo& GetCPUInfo();
