#pragma once
// Socket: a thin owner of a BSD socket descriptor with the engine's error reporting and
// option helpers; the datagram socket of the transport layer and the multicast socket of
// the older networking layer derive from it. A send to a closed peer fails with an error
// instead of raising SIGPIPE. Errors are logged with the platform's text for the error
// number, which stays available to the would-block tests (it is per thread). A socket
// object belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

// Extra flags and the destination of one send.
struct SendUserData
{
    int flags = 0;
    const sockaddr* destination = nullptr;
    socklen_t destinationLength = 0;
};

// Extra flags and the source buffer of one receive; sourceLength is updated by the call.
struct RecvUserData
{
    int flags = 0;
    sockaddr* source = nullptr;
    socklen_t sourceLength = 0;
};

class Socket
{
public:
    Socket(int family, int type, int protocol);
    explicit Socket(int descriptor);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Sets the reuse-address option and then, when that worked, the reuse-port option.
    bool SetReuseAddress(bool reuse);
    // Replaces the file-status flags: none when blocking, non-blocking otherwise.
    bool SetBlocking(bool blocking);
    int SetSocketOption(int level, int option, const void* value, std::size_t size);
    int SetSocketOption(int level, int option, bool flag);

    // One send or receive with the socket's flags OR-ed in; the byte count, or -1 with the
    // error number kept.
    long Send(const void* buffer, std::size_t length, SendUserData* data);
    long Recv(void* buffer, std::size_t size, RecvUserData* data);

    int GetDescriptor() const { return m_SocketHandle; }

    // True when the call failed: a result of 0 or more clears the error number and answers
    // false, so does the expected ignoredError; otherwise, with a message, the error
    // "Socket: <message>, error: <text>(<number>)" is logged under the identifier.
    static bool CheckError(long result, const char* message = nullptr, int ignoredError = 0, int identifier = 0);
    // Whether the last error says "try again": EINTR, EAGAIN or EINPROGRESS.
    static bool WouldBlockError();
    static int Close(int descriptor);

protected:
    // Flags every send needs on this platform in place of a no-SIGPIPE socket option.
    static constexpr int kPlatformSendFlags = MSG_NOSIGNAL;

    int m_SocketHandle;
    int m_SendRecvFlags;
};
