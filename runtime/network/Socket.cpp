/*
 * Implements Socket, an owner of one descriptor whose calls report failures through CheckError.
 * CheckError clears errno on success, logs unexpected failures with the platform's error text, and
 * leaves errno set so WouldBlockError can still read it. Send and Recv OR together the object's
 * flags and the per-call flags, plus MSG_NOSIGNAL for sends. They use sendto or recvfrom only when
 * user data supplies a destination or asks for the source. The destructor closes the descriptor
 * unless it is -1, the value a failed creation leaves.
 */
#include "runtime/network/Socket.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Socket::Socket(int family, int type, int protocol) : m_SocketHandle(-1), m_SendRecvFlags(0)
{
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec. On failure the handle
    // stays -1, and the destructor skips it.
    m_SocketHandle = ::socket(family, type | SOCK_CLOEXEC, protocol);
    // No socket option suppresses SIGPIPE here: every send passes MSG_NOSIGNAL instead.
    CheckError(m_SocketHandle, "unable to create socket");
}

// Takes ownership of the descriptor without checking it; the destructor will close it unless it is
// -1.
Socket::Socket(int descriptor) : m_SocketHandle(descriptor), m_SendRecvFlags(0)
{
}

Socket::~Socket()
{
    if (m_SocketHandle != -1)
        Close(m_SocketHandle);
}

bool Socket::SetReuseAddress(bool reuse)
{
    // The reuse-port option is only tried after reuse-address succeeded; either failure is logged
    // and answers false.
    if (CheckError(SetSocketOption(SOL_SOCKET, SO_REUSEADDR, reuse), "set reusable addr failed"))
        return false;
    return !CheckError(SetSocketOption(SOL_SOCKET, SO_REUSEPORT, reuse), "set reusable port failed");
}

bool Socket::SetBlocking(bool blocking)
{
    return !CheckError(::fcntl(m_SocketHandle, F_SETFL, blocking ? 0 : O_NONBLOCK), "failed to set blocking mode");
}

int Socket::SetSocketOption(int level, int option, const void* value, std::size_t size)
{
    return ::setsockopt(m_SocketHandle, level, option, value, static_cast<socklen_t>(size));
}

int Socket::SetSocketOption(int level, int option, bool flag)
{
    // The option is passed as a 32-bit integer, 1 or 0.
    const std::int32_t value = flag ? 1 : 0;
    return SetSocketOption(level, option, &value, sizeof(value));
}

long Socket::Send(const void* buffer, std::size_t length, SendUserData* data)
{
    // Example: member flags 0 and per-call MSG_DONTWAIT give MSG_DONTWAIT | MSG_NOSIGNAL.
    const int flags = m_SendRecvFlags | kPlatformSendFlags | (data != nullptr ? data->flags : 0);
    long result;
    if (data != nullptr && data->destination != nullptr)
        result = ::sendto(m_SocketHandle, buffer, length, flags, data->destination, data->destinationLength);
    else
        result = ::send(m_SocketHandle, buffer, length, flags);
    // Clearing errno after a success makes a later WouldBlockError answer false.
    if (result >= 0)
        errno = 0;
    return result;
}

long Socket::Recv(void* buffer, std::size_t size, RecvUserData* data)
{
    const int flags = m_SendRecvFlags | (data != nullptr ? data->flags : 0);
    long result;
    // User data without a source buffer passes a null length pointer, so no address is asked for.
    if (data != nullptr)
        result = ::recvfrom(m_SocketHandle, buffer, size, flags, data->source,
                            data->source != nullptr ? &data->sourceLength : nullptr);
    else
        result = ::recv(m_SocketHandle, buffer, size, flags);
    if (result >= 0)
        errno = 0;
    return result;
}

bool Socket::CheckError(long result, const char* message, int ignoredError, int identifier)
{
    if (result >= 0)
    {
        errno = 0;
        return false;
    }
    // errno is captured before strerror, Format or logging can change it.
    const int error = errno;
    // Example: result -1 with errno EINPROGRESS and ignoredError EINPROGRESS answers false, logs
    // nothing and leaves errno set.
    if (error == ignoredError)
        return false;
    // Without a message a failure answers true but logs nothing.
    if (message != nullptr)
    {
        const core::string text = Format("Socket: %s, error: %s(%d)", message, std::strerror(error), error);
        DebugStringToFile(text.c_str(), 0, __FILE__, __LINE__, kLogFlagError, 0, identifier);
        errno = error; // logging may have touched it; callers still test it
    }
    return true;
}

bool Socket::WouldBlockError()
{
    // Interruption, would-block and a connect still in progress all mean "retry later" to callers.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

int Socket::Close(int descriptor)
{
    return ::close(descriptor);
}
