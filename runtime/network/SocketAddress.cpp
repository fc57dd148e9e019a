/*
 * Resolves and formats datagram addresses with getaddrinfo and getnameinfo. CreateUdpSocket walks
 * the resolved list twice: first for an IPv6 entry that OpenCandidate can switch into dual mode,
 * then for any entry. It binds the first socket that opened and reports its family.
 * PrepareUDPAddress resolves one numeric destination, retrying an IPv4 text as an IPv4-mapped IPv6
 * text, and CopyFirstResult clips the result to the caller's buffer. Broadcast addresses are
 * derived per interface from address and netmask, and kept in a set ordered by host-order value,
 * which removes duplicates.
 */
#include "runtime/network/SocketAddress.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/network/Socket.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <set>
#include <unistd.h>

namespace
{
// Close-on-exec and the dual-mode switch of a candidate socket; -1 when it cannot be made.
int OpenCandidate(const addrinfo* candidate)
{
    const int descriptor = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                                    candidate->ai_protocol);
    if (descriptor == -1)
        return -1;
    if (candidate->ai_family == AF_INET6)
    {
        const int off = 0;
        if (::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0)
        {
            printf_console("Cannot switch socket in dual mode");
            Socket::Close(descriptor);
            return -1;
        }
    }
    return descriptor;
}

int Resolve(const char* host, const char* service, int hintFlags, int family, addrinfo** results)
{
    addrinfo hints;
    // Hint fields that are not set must be zero for getaddrinfo.
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_flags = hintFlags;
    hints.ai_family = family;
    // Restricts the results to datagram entries.
    hints.ai_socktype = SOCK_DGRAM;
    return ::getaddrinfo(host, service, &hints, results);
}

int CopyFirstResult(const addrinfo* results, sockaddr* address, socklen_t capacity)
{
    // Zeroing first leaves any bytes beyond the copied length at 0.
    std::memset(address, 0, capacity);
    // Only the first entry is used. Example: a 28-byte IPv6 address into an 8-byte buffer copies 8
    // bytes and returns 8.
    const socklen_t length = results->ai_addrlen < capacity ? results->ai_addrlen : capacity;
    std::memcpy(address, results->ai_addr, length);
    return static_cast<int>(length);
}

std::uint32_t HostOrder(std::uint32_t networkOrder)
{
    // Used only for ordering, so that addresses sort by numeric value rather than by stored byte
    // order.
    return ntohl(networkOrder);
}
} // namespace

int CreateUdpSocket(const char* host, unsigned short port, int& family)
{
    char service[16];
    // Sixteen characters hold any decimal port, which has at most five digits.
    std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo* results = nullptr;
    // With AI_PASSIVE a null host yields the wildcard address for binding; a host name is allowed
    // here, not just numeric text.
    const int resolved = Resolve(host, service, AI_PASSIVE, AF_UNSPEC, &results);
    if (resolved != 0)
    {
        printf_console("getaddrinfo: %s\n", gai_strerror(resolved));
        return -1;
    }

    int descriptor = -1;
    const addrinfo* chosen = nullptr;
    // The first pass considers IPv6 entries only and stops at the first one that opens.
    for (const addrinfo* candidate = results; candidate != nullptr && descriptor == -1; candidate = candidate->ai_next)
    {
        if (candidate->ai_family == AF_INET6)
        {
            descriptor = OpenCandidate(candidate);
            chosen = candidate;
        }
    }
    // Runs only when no IPv6 socket could be made, and then tries every entry from the start.
    for (const addrinfo* candidate = results; candidate != nullptr && descriptor == -1; candidate = candidate->ai_next)
    {
        descriptor = OpenCandidate(candidate);
        chosen = candidate;
    }
    if (descriptor == -1)
    {
        printf_console("Error: cannot bind socket\n");
        ::freeaddrinfo(results);
        return -1;
    }
    // The printed text is the same whatever the bind error; family is left untouched.
    if (::bind(descriptor, chosen->ai_addr, chosen->ai_addrlen) != 0)
    {
        printf_console("Socket: bind failed, error: Only one usage of each socket address (protocol/network "
                       "address/port) is normally permitted.\n");
        Socket::Close(descriptor);
        ::freeaddrinfo(results);
        return -1;
    }
    // family is written only on success.
    family = chosen->ai_family;
    ::freeaddrinfo(results);
    return descriptor;
}

int PrepareUDPAddress(const char* host, unsigned short port, sockaddr* address, socklen_t capacity, int family)
{
    if (host == nullptr)
        return -1;
    char service[16];
    std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo* results = nullptr;
    int resolved;
    if (family == AF_INET6)
    {
        // AI_NUMERICHOST forbids name lookup, so "localhost" fails instead of resolving.
        resolved = Resolve(host, service, AI_NUMERICHOST, AF_INET6, &results);
        if (resolved != 0)
        {
            char mapped[256];
            std::snprintf(mapped, sizeof(mapped), "::FFFF:%s", host);
            resolved = Resolve(mapped, service, AI_NUMERICHOST, AF_INET6, &results);
        }
    }
    else if (family == AF_INET)
    {
        resolved = Resolve(host, service, AI_NUMERICHOST, AF_INET, &results);
    }
    else
    {
        printf_console("invalid address {%s} or port {%d}\n", host, static_cast<int>(port));
        return -1;
    }
    if (resolved != 0)
    {
        printf_console("getaddrinfo: %s\n", gai_strerror(resolved));
        return -1;
    }
    // The length may be shorter than the full address when capacity is small.
    const int length = CopyFirstResult(results, address, capacity);
    ::freeaddrinfo(results);
    return length;
}

core::string ConvertAddressToString(const sockaddr* address, socklen_t length)
{
    char host[1025];
    char service[21];
    const int result =
        ::getnameinfo(address, length, host, sizeof(host), service, sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV);
    if (result != 0)
    {
        printf_console("getnameinfo: %s\n", gai_strerror(result));
        return core::string("xxxx:xx");
    }
    core::string text(host);
    text += ":";
    text += service;
    return text;
}

void ExtractAddress(const sockaddr* address, socklen_t length, char* hostBuffer, std::size_t hostBufferSize,
                    int& port)
{
    char service[21];
    const int result = ::getnameinfo(address, length, hostBuffer, static_cast<socklen_t>(hostBufferSize), service,
                                     sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV);
    if (result != 0)
    {
        printf_console("getnameinfo: %s\n", gai_strerror(result));
        port = -1;
        return;
    }
    // NI_NUMERICSERV makes the service plain decimal digits, so atoi yields the port.
    port = std::atoi(service);
}

int CollectBroadcastAddresses(const ifaddrs* interfaces, std::uint32_t* addresses, int capacity)
{
    struct HostOrderLess
    {
        bool operator()(std::uint32_t a, std::uint32_t b) const { return HostOrder(a) < HostOrder(b); }
    };
    // Interfaces on the same subnet produce the same broadcast address, which the set stores only
    // once.
    std::set<std::uint32_t, HostOrderLess, stl_allocator<std::uint32_t, kMemPnetId>> found;
    for (const ifaddrs* item = interfaces; item != nullptr; item = item->ifa_next)
    {
        // Entries without an address or netmask, and every non-IPv4 entry, are skipped before any
        // cast to sockaddr_in.
        if (item->ifa_addr == nullptr || item->ifa_netmask == nullptr || item->ifa_addr->sa_family != AF_INET)
            continue;
        // Interfaces that are down, loopback or point-to-point contribute nothing.
        if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
            continue;
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
        const std::uint32_t mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
        found.insert(address | ~mask);
    }
    int count = 0;
    for (std::uint32_t broadcast : found)
    {
        // Truncation happens after sorting, so a small capacity keeps the lowest addresses; a
        // capacity of 0 or less yields 0.
        if (count >= capacity)
            break;
        addresses[count++] = broadcast;
    }
    return count;
}

int GetHostBroadcastAddresses(std::uint32_t* addresses, int capacity)
{
    ifaddrs* interfaces = nullptr;
    // -1 is returned only when the interface list cannot be read.
    if (::getifaddrs(&interfaces) != 0)
        return -1;
    const int count = CollectBroadcastAddresses(interfaces, addresses, capacity);
    ::freeifaddrs(interfaces);
    return count;
}

unsigned short GetSocketPort(int descriptor)
{
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    // 65535 is the failure value here, for example for a closed descriptor.
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 65535;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return 65535;
}
