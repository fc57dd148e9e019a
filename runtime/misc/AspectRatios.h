#pragma once
// Which display aspect ratios the game accepts: the display-mode list of the shell keeps
// only the modes that PlayerSettings::DoesSupportResolution passes through these flags.
// Part of the player settings; its defaults (all true) are set by their owner.

#include <cstdint>

struct AspectRatios
{
    enum Ratio
    {
        kOthers = 0,
        k4by3 = 1,
        k5by4 = 2,
        k16by10 = 3,
        k16by9 = 4,
        kRatioCount = 5,
    };

    bool m_Ratios[kRatioCount];

    static const char* GetTypeString() { return "AspectRatios"; }

    // The flags are stored in another order than they are kept, "Others" last.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Ratios[k4by3], "4:3");
        transfer.Transfer(m_Ratios[k5by4], "5:4");
        transfer.Transfer(m_Ratios[k16by10], "16:10");
        transfer.Transfer(m_Ratios[k16by9], "16:9");
        transfer.Transfer(m_Ratios[kOthers], "Others");
        transfer.Align();
    }
};
