/*
 * Implements UdpSocket on top of Socket. It adds an open flag, per-direction flags, the latest
 * addresses and the family. The default constructor makes an IPv4 datagram socket, while adopting
 * a descriptor makes it non-blocking. Send and Recv always use sendto and recvfrom. Close may be
 * called any number of times; the destructor calls it, and the base destructor then finds -1.
 */
#include "runtime/network/UdpSocket.h"

#include "runtime/logging/LogAssert.h"

#include <cerrno>
#include <netinet/in.h>

// The base constructor runs first, so m_SocketHandle already holds the result of socket() when
// m_Open reads it.
UdpSocket::UdpSocket()
    : Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), m_Open(m_SocketHandle != -1), m_SendFlags(0),
      m_LastDestination(nullptr), m_LastDestinationLength(0), m_RecvFlags(0), m_LastSource(nullptr),
      m_LastSourceLength(0), m_Family(AF_INET)
{
}

// The family of an adopted descriptor is not queried, so it reads 0.
UdpSocket::UdpSocket(int descriptor)
    : Socket(descriptor), m_Open(descriptor != -1), m_SendFlags(0), m_LastDestination(nullptr),
      m_LastDestinationLength(0), m_RecvFlags(0), m_LastSource(nullptr), m_LastSourceLength(0), m_Family(0)
{
    // Without a descriptor there is nothing to configure.
    if (m_Open && !SetBlocking(false))
    {
        Close();
        printf_console("Error: cannot set socket in non block mode\n");
    }
}

UdpSocket::~UdpSocket()
{
    Close();
}

long UdpSocket::Send(const void* buffer, std::size_t length, const sockaddr* address, socklen_t addressLength)
{
    // Only the caller's pointer is remembered, not a copy of the address.
    m_LastDestination = address;
    m_LastDestinationLength = addressLength;
    const long result = ::sendto(m_SocketHandle, buffer, length, m_SendRecvFlags | m_SendFlags | kPlatformSendFlags,
                                 address, addressLength);
    if (result >= 0)
        errno = 0;
    return result;
}

long UdpSocket::Recv(void* buffer, std::size_t size, sockaddr* address, socklen_t& addressLength)
{
    // A local length lets addressLength carry the buffer size in and the address length out.
    socklen_t length = addressLength;
    const long result = ::recvfrom(m_SocketHandle, buffer, size, m_SendRecvFlags | m_RecvFlags, address, &length);
    addressLength = length;
    m_LastSource = address;
    m_LastSourceLength = length;
    if (result >= 0)
        errno = 0;
    return result;
}

bool UdpSocket::SetBroadcast()
{
    return SetSocketOption(SOL_SOCKET, SO_BROADCAST, true) == 0;
}

bool UdpSocket::SetRecvBuffer(int bytes)
{
    return SetSocketOption(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

void UdpSocket::Close()
{
    // The m_Open guard closes the descriptor once. Setting the handle to -1 makes Socket's
    // destructor skip it.
    if (m_Open)
        Socket::Close(m_SocketHandle);
    m_Open = false;
    m_SocketHandle = -1;
}
