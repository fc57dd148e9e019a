#pragma once
// Cluster rendering, reached through GetIClusterRenderer (null when the module is not
// active): what the frame loop asks of it. A node that is neither the master nor
// disconnected takes its time from the master.

class IClusterRenderer
{
public:
    virtual ~IClusterRenderer() = default;

    virtual bool IsMasterOfCluster() const = 0;
    virtual bool IsDisconnected() const = 0;
};
