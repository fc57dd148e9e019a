/*
 * Tests the socket layer against the real kernel over loopback. The tests cover CheckError's
 * logging and errno handling, MSG_NOSIGNAL on a closed peer, IPv4 datagrams between two UdpSocket
 * objects, adoption of descriptors, and the dual-stack socket that CreateUdpSocket binds. Address
 * texts are checked through PrepareUDPAddress, ConvertAddressToString and ExtractAddress.
 * Broadcast collection runs over a hand-built ifaddrs list, so its result does not depend on the
 * machine.
 */
#include "runtime/network/Socket.h"

#include "runtime/network/SocketAddress.h"
#include "runtime/network/UdpSocket.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// The inet_pton result is not checked, so callers pass only well-formed texts.
sockaddr_in Ipv4(const char* host, unsigned short port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// Waits (bounded) until a datagram arrives on a non-blocking socket.
long ReceiveWithin(UdpSocket& socket, char* buffer, std::size_t size, sockaddr_storage& from, socklen_t& length)
{
    // At most 200 tries with 5 ms sleeps, about one second, before giving up with -1.
    for (int i = 0; i < 200; ++i)
    {
        // Recv overwrites the length, so it is reset before every try.
        length = sizeof(from);
        const long n = socket.Recv(buffer, size, reinterpret_cast<sockaddr*>(&from), length);
        // Stops on data or on an error that is not a retry.
        if (n >= 0 || !Socket::WouldBlockError())
            return n;
        usleep(5000);
    }
    return -1;
}

TEST(Socket, CheckErrorLogsOnlyUnexpectedFailures)
{
    // A non-negative result clears errno even when it was set.
    errno = EINVAL;
    EXPECT_FALSE(Socket::CheckError(0, "never logged"));
    EXPECT_EQ(errno, 0);

    // The expected error answers false and logs nothing.
    errno = EINPROGRESS;
    EXPECT_FALSE(Socket::CheckError(-1, "still connecting", EINPROGRESS));
    errno = EAGAIN;
    EXPECT_TRUE(Socket::CheckError(-1)); // a failure, but without a message nothing is logged
    // The expected log is declared before the call that produces it, and the error text comes from
    // strerror so it matches the platform.
    EXPECT_LOG(kLogTypeError, (std::string("Socket: still connecting, error: ") + std::strerror(EAGAIN) + "(" +
                               std::to_string(EAGAIN) + ")")
                                  .c_str());
    errno = EAGAIN;
    EXPECT_TRUE(Socket::CheckError(-1, "still connecting", EINPROGRESS));
    // After logging, errno still holds the failure for WouldBlockError.
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(Socket::WouldBlockError());
    for (int error : {EINTR, EAGAIN, EINPROGRESS})
    {
        errno = error;
        EXPECT_TRUE(Socket::WouldBlockError()) << error;
    }
    errno = ECONNREFUSED;
    EXPECT_FALSE(Socket::WouldBlockError());
}

TEST(Socket, SendToAClosedPeerFailsWithoutASignal)
{
    int pair[2];
    // Closing one end of the pair makes writes on the other fail with EPIPE.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Socket writer(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(writer.Send("x", 1, nullptr), -1); // a SIGPIPE would end the test process
    EXPECT_EQ(errno, EPIPE);
}

TEST(UdpSocket, DatagramsOverIpv4Loopback)
{
    UdpSocket receiver;
    ASSERT_TRUE(receiver.IsOpen());
    EXPECT_EQ(receiver.GetFamily(), AF_INET);
    // Non-blocking mode makes the receive on an empty socket return -1 at once.
    ASSERT_TRUE(receiver.SetBlocking(false));
    EXPECT_TRUE(receiver.SetRecvBuffer(65536));
    EXPECT_TRUE(receiver.SetReuseAddress(true));
    // Port 0 lets the kernel choose; GetSocketPort reads the choice back.
    sockaddr_in local = Ipv4("127.0.0.1", 0);
    ASSERT_EQ(bind(receiver.GetDescriptor(), reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    const unsigned short port = GetSocketPort(receiver.GetDescriptor());
    ASSERT_NE(port, 0);
    ASSERT_NE(port, 65535);

    char buffer[64];
    sockaddr_storage from;
    socklen_t fromLength = sizeof(from);
    // Nothing has been sent yet, so the receive fails with a would-block error.
    EXPECT_EQ(receiver.Recv(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength), -1);
    EXPECT_TRUE(Socket::WouldBlockError());

    UdpSocket sender;
    EXPECT_TRUE(sender.SetBroadcast());
    const sockaddr_in target = Ipv4("127.0.0.1", port);
    // The unbound sender gets an ephemeral port on its first send; the address text at the
    // receiver must show that port.
    EXPECT_EQ(sender.Send("hello", 5, reinterpret_cast<const sockaddr*>(&target), sizeof(target)), 5);
    ASSERT_EQ(ReceiveWithin(receiver, buffer, sizeof(buffer), from, fromLength), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // An IPv4 peer fills 16 bytes, the size of sockaddr_in.
    EXPECT_EQ(fromLength, sizeof(sockaddr_in));
    EXPECT_EQ(ConvertAddressToString(reinterpret_cast<sockaddr*>(&from), fromLength),
              core::string("127.0.0.1:") + std::to_string(GetSocketPort(sender.GetDescriptor())).c_str());

    // Close sets the descriptor to -1, so getsockname fails and the port reads 65535.
    sender.Close();
    EXPECT_FALSE(sender.IsOpen());
    EXPECT_EQ(GetSocketPort(sender.GetDescriptor()), 65535);
}

TEST(UdpSocket, AdoptedDescriptorIsNonBlockingOrClosed)
{
    // A fresh IPv4 socket whose family is never recorded.
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    UdpSocket adopted(descriptor);
    EXPECT_TRUE(adopted.IsOpen());
    EXPECT_EQ(adopted.GetFamily(), 0);
    char buffer[4];
    socklen_t length = 0;
    // With a null address and length 0 no source is asked for; the empty non-blocking socket fails
    // at once.
    EXPECT_EQ(adopted.Recv(buffer, sizeof(buffer), nullptr, length), -1);
    EXPECT_TRUE(Socket::WouldBlockError());

    // -1 is adopted as not open, with nothing to configure and nothing logged.
    const UdpSocket none(-1);
    EXPECT_FALSE(none.IsOpen());

    // A descriptor that is no longer valid cannot be configured.
    const int stale = ::dup(descriptor);
    ::close(stale);
    // The adopting constructor's SetBlocking reports this error through CheckError.
    EXPECT_LOG(kLogTypeError, "failed to set blocking mode");
    const UdpSocket broken(stale);
    EXPECT_FALSE(broken.IsOpen());
}

TEST(SocketAddress, DualStackSocketServesIpv4AndIpv6)
{
    // -7 shows whether CreateUdpSocket wrote the family.
    int family = -7;
    const int descriptor = CreateUdpSocket(nullptr, 0, family);
    ASSERT_NE(descriptor, -1);
    EXPECT_EQ(family, AF_INET6);
    int v6only = 1;
    socklen_t optionLength = sizeof(v6only);
    ASSERT_EQ(getsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &optionLength), 0);
    // 0 confirms the socket accepts IPv4 peers too.
    EXPECT_EQ(v6only, 0);
    const unsigned short port = GetSocketPort(descriptor);
    ASSERT_NE(port, 0);
    UdpSocket receiver(descriptor);
    ASSERT_TRUE(receiver.IsOpen());

    // The same port again is refused.
    int otherFamily = -7;
    // Neither socket sets a reuse option, so binding the port already held fails and family keeps
    // its -7.
    EXPECT_EQ(CreateUdpSocket(nullptr, port, otherFamily), -1);
    EXPECT_EQ(otherFamily, -7);

    char buffer[32];
    sockaddr_storage from;
    socklen_t fromLength;

    UdpSocket ipv4Sender;
    sockaddr_storage target;
    int length = PrepareUDPAddress("127.0.0.1", port, reinterpret_cast<sockaddr*>(&target), sizeof(target), AF_INET);
    ASSERT_EQ(length, static_cast<int>(sizeof(sockaddr_in)));
    ASSERT_EQ(ipv4Sender.Send("v4", 2, reinterpret_cast<sockaddr*>(&target), length), 2);
    ASSERT_EQ(ReceiveWithin(receiver, buffer, sizeof(buffer), from, fromLength), 2);
    EXPECT_EQ(std::string(buffer, 2), "v4");
    char host[64];
    int fromPort = 0;
    ExtractAddress(reinterpret_cast<sockaddr*>(&from), fromLength, host, sizeof(host), fromPort);
    EXPECT_STREQ(host, "::ffff:127.0.0.1"); // an IPv4 peer seen through the dual-mode socket
    EXPECT_EQ(fromPort, GetSocketPort(ipv4Sender.GetDescriptor()));

    int senderFamily = 0;
    // Bound to the IPv6 loopback on an ephemeral port.
    UdpSocket ipv6Sender(CreateUdpSocket("::1", 0, senderFamily));
    ASSERT_TRUE(ipv6Sender.IsOpen());
    length = PrepareUDPAddress("::1", port, reinterpret_cast<sockaddr*>(&target), sizeof(target), AF_INET6);
    ASSERT_EQ(length, static_cast<int>(sizeof(sockaddr_in6)));
    ASSERT_EQ(ipv6Sender.Send("v6", 2, reinterpret_cast<sockaddr*>(&target), length), 2);
    ASSERT_EQ(ReceiveWithin(receiver, buffer, sizeof(buffer), from, fromLength), 2);
    EXPECT_EQ(std::string(buffer, 2), "v6");
    // The IPv6 host is not bracketed, so the text reads "::1:" followed by the port.
    EXPECT_EQ(ConvertAddressToString(reinterpret_cast<sockaddr*>(&from), fromLength),
              core::string("::1:") + std::to_string(GetSocketPort(ipv6Sender.GetDescriptor())).c_str());
}

TEST(SocketAddress, NumericResolution)
{
    sockaddr_storage address;
    // A dotted IPv4 host for IPv6 comes back mapped into IPv6.
    const int length = PrepareUDPAddress("127.0.0.1", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address),
                                         AF_INET6);
    // An IPv4 text resolved for IPv6 gives the 28-byte sockaddr_in6.
    ASSERT_EQ(length, static_cast<int>(sizeof(sockaddr_in6)));
    EXPECT_EQ(ConvertAddressToString(reinterpret_cast<sockaddr*>(&address), length),
              core::string("::ffff:127.0.0.1:9000"));
    // An unsupported family value is refused before any lookup.
    EXPECT_EQ(PrepareUDPAddress("127.0.0.1", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), 17), -1);
    EXPECT_EQ(PrepareUDPAddress(nullptr, 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET), -1);
    EXPECT_EQ(PrepareUDPAddress("localhost", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET),
              -1); // numeric hosts only
    EXPECT_EQ(PrepareUDPAddress("::1", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET), -1);
    // Never more than the destination holds.
    unsigned char small[8];
    // The 28-byte result is clipped to the 8 bytes the buffer holds.
    EXPECT_EQ(PrepareUDPAddress("::1", 1, reinterpret_cast<sockaddr*>(small), sizeof(small), AF_INET6), 8);

    const sockaddr_in web = Ipv4("192.0.2.1", 80);
    EXPECT_EQ(ConvertAddressToString(reinterpret_cast<const sockaddr*>(&web), sizeof(web)),
              core::string("192.0.2.1:80"));
    // A length of 3 is too short for getnameinfo, so the placeholder text comes back.
    EXPECT_EQ(ConvertAddressToString(reinterpret_cast<const sockaddr*>(&web), 3), core::string("xxxx:xx"));
    char host[8];
    int port = 0;
    ExtractAddress(reinterpret_cast<const sockaddr*>(&web), 3, host, sizeof(host), port);
    EXPECT_EQ(port, -1);
}

// A hand-made interface list: what the kernel would report for such a host.
struct FakeInterface
{
    const char* name;
    unsigned flags;
    int family;
    const char* address;
    const char* netmask;
};

TEST(SocketAddress, BroadcastAddressesOfUpNonLoopbackInterfaces)
{
    // Builds a linked ifaddrs list that points into the local vectors; these live until
    // CollectBroadcastAddresses has returned.
    auto collect = [](const std::vector<FakeInterface>& fakes, int capacity) {
        std::vector<sockaddr_in> addresses(fakes.size()), masks(fakes.size());
        std::vector<sockaddr_in6> v6(fakes.size());
        std::vector<ifaddrs> list(fakes.size());
        for (std::size_t i = 0; i < fakes.size(); ++i)
        {
            std::memset(&list[i], 0, sizeof(ifaddrs));
            list[i].ifa_name = const_cast<char*>(fakes[i].name);
            list[i].ifa_flags = fakes[i].flags;
            list[i].ifa_next = i + 1 < fakes.size() ? &list[i + 1] : nullptr;
            if (fakes[i].family == AF_INET)
            {
                addresses[i] = Ipv4(fakes[i].address, 0);
                masks[i] = Ipv4(fakes[i].netmask, 0);
                list[i].ifa_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
                list[i].ifa_netmask = reinterpret_cast<sockaddr*>(&masks[i]);
            }
            else
            {
                std::memset(&v6[i], 0, sizeof(v6[i]));
                v6[i].sin6_family = AF_INET6;
                list[i].ifa_addr = reinterpret_cast<sockaddr*>(&v6[i]);
                // An IPv6 entry uses one zeroed sockaddr_in6 as both address and netmask; its
                // family alone must get it skipped.
                list[i].ifa_netmask = reinterpret_cast<sockaddr*>(&v6[i]);
            }
        }
        std::uint32_t found[16];
        // An empty list is passed as null, the end of an interface chain.
        const int count = CollectBroadcastAddresses(list.empty() ? nullptr : list.data(), found, capacity);
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i)
        {
            char text[INET_ADDRSTRLEN];
            // The addresses come back in network order, which in_addr stores as is.
            in_addr address{found[i]};
            texts.push_back(inet_ntop(AF_INET, &address, text, sizeof(text)));
        }
        return texts;
    };
    const unsigned up = IFF_UP | IFF_BROADCAST;
    const std::vector<FakeInterface> host = {
        {"eth1", up, AF_INET, "192.168.7.20", "255.255.255.0"},
        {"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1", "255.0.0.0"},
        {"eth0", up, AF_INET, "10.1.2.3", "255.255.0.0"},
        {"eth2", IFF_BROADCAST, AF_INET, "172.16.0.5", "255.255.255.0"}, // down
        {"tun0", IFF_UP | IFF_POINTOPOINT, AF_INET, "10.8.0.1", "255.255.255.255"},
        {"eth0", up, AF_INET6, nullptr, nullptr},
    };
    EXPECT_EQ(collect(host, 16), (std::vector<std::string>{"10.1.255.255", "192.168.7.255"}));
    // Capacity 1 keeps only the lowest address.
    EXPECT_EQ(collect(host, 1), (std::vector<std::string>{"10.1.255.255"}));
    // Two addresses on the same subnet yield one broadcast address.
    EXPECT_EQ(collect({{"a", up, AF_INET, "192.168.7.20", "255.255.255.0"},
                       {"b", up, AF_INET, "192.168.7.99", "255.255.255.0"}},
                      16),
              (std::vector<std::string>{"192.168.7.255"}));
    // An empty list yields nothing.
    EXPECT_TRUE(collect({}, 16).empty());

    std::uint32_t real[16];
    // On the real host only success is checked; the count depends on the machine.
    EXPECT_GE(GetHostBroadcastAddresses(real, 16), 0);
}
} // namespace
