#pragma once
// Address helpers of the datagram transport: dual-stack bound sockets, numeric address
// resolution, address texts and the host's broadcast addresses. Resolution and lookup
// failures are printed to the console, not logged. Reentrant.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

struct ifaddrs;

// A UDP socket bound to host (null: any local address) and port, preferring an IPv6
// socket that also serves IPv4; the chosen address family goes to family. -1 on failure
// (family then untouched).
int CreateUdpSocket(const char* host, unsigned short port, int& family);

// Resolves a numeric host for family AF_INET or AF_INET6 (an IPv4 text for AF_INET6 is
// mapped into IPv6) into address, zeroed first and filled with at most capacity bytes;
// the address length (at most capacity), or -1.
int PrepareUDPAddress(const char* host, unsigned short port, sockaddr* address, socklen_t capacity, int family);

// "host:port" in numeric form (an IPv6 host is not bracketed); "xxxx:xx" when the lookup
// fails.
core::string ConvertAddressToString(const sockaddr* address, socklen_t length);
// The numeric host into hostBuffer and the port; port -1 when the lookup fails.
void ExtractAddress(const sockaddr* address, socklen_t length, char* hostBuffer, std::size_t hostBufferSize,
                    int& port);

// The broadcast addresses (network byte order) of the IPv4 interfaces that are up and
// neither loopback nor point-to-point, without duplicates, in ascending address order;
// at most capacity are written. Their number, or -1 when the interfaces cannot be listed.
int GetHostBroadcastAddresses(std::uint32_t* addresses, int capacity);
// The same over a given interface list.
int CollectBroadcastAddresses(const ifaddrs* interfaces, std::uint32_t* addresses, int capacity);

// The local port of the descriptor; 65535 when it cannot be asked.
unsigned short GetSocketPort(int descriptor);
