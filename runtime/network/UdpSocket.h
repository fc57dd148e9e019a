#pragma once
// UdpSocket: the datagram socket of the transport layer. A socket it creates is IPv4; an
// adopted descriptor (from CreateUdpSocket, usually dual-stack) is made non-blocking. The
// latest send and receive addresses are remembered. Owned by one thread (the transport's
// reactor thread).

#include "runtime/network/Socket.h"

#include <cstddef>
#include <cstdint>

class UdpSocket : public Socket
{
public:
    UdpSocket();
    // Adopts the descriptor (open when it is not -1) and makes it non-blocking; when that
    // fails the descriptor is closed and the socket left not open.
    explicit UdpSocket(int descriptor);
    ~UdpSocket() override;

    long Send(const void* buffer, std::size_t length, const sockaddr* address, socklen_t addressLength);
    // addressLength goes in as the buffer's size and comes back as the address's length.
    long Recv(void* buffer, std::size_t size, sockaddr* address, socklen_t& addressLength);

    bool SetBroadcast();
    bool SetRecvBuffer(int bytes);
    void Close();
    bool IsOpen() const { return m_Open; }
    int GetFamily() const { return m_Family; }

private:
    bool m_Open;
    int m_SendFlags;
    const sockaddr* m_LastDestination;
    socklen_t m_LastDestinationLength;
    int m_RecvFlags;
    sockaddr* m_LastSource;
    socklen_t m_LastSourceLength;
    int m_Family;
};
