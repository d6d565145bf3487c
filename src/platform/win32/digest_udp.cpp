// SHA-256 through BCrypt and one UDP datagram through Winsock with a send timeout.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/win32.h"

#include <bcrypt.h>

#include <mutex>

#include "platform/platform.h"

namespace platform {

// Returns the 32 raw digest bytes, or nullopt if a BCrypt step fails. Empty input skips the loop
// and gives the digest of the empty message.
std::optional<std::vector<std::uint8_t>> sha256(std::string_view bytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return std::nullopt;
    std::vector<std::uint8_t> out(32);
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // BCrypt takes the length as a 32-bit ULONG, so long input is fed in pieces of at most 1
        // GiB: 2.5 GiB goes as 1, 1 and 0.5.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        ok = BCRYPT_SUCCESS(BCryptHashData(
            hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), chunk, 0));
        done += chunk;
    }
    if (ok) ok = BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
    // Both handles are released on success and failure alike, the hash before the provider it was
    // created from.
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) return std::nullopt;
    return out;
}

// Returns an empty string on success, otherwise the failed step and its reason. Success means
// Winsock took the datagram, not that it arrived.
std::string sendDatagram(const std::string& host, int port, std::string_view bytes,
                         std::chrono::milliseconds deadline) {
    static std::once_flag started;
    static bool wsaOk = false;
    std::call_once(started, [] {
        WSADATA data;
        wsaOk = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    if (!wsaOk) return "dial udp: Winsock unavailable";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    // Only a numeric IPv4 address passes; a host name is rejected, not looked up.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1)
        return "dial udp " + host + ":" + std::to_string(port) + ": bad address";
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return "dial udp: " + win32::errorText(static_cast<DWORD>(WSAGetLastError()));
    std::string err;
    // Winsock reads a zero timeout as no timeout, so a deadline of 0 or less becomes 1 ms.
    DWORD ms = static_cast<DWORD>(deadline.count() < 1 ? 1 : deadline.count());
    if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
        err = "set deadline: " + win32::errorText(static_cast<DWORD>(WSAGetLastError()));
    } else if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        err = "dial udp: " + win32::errorText(static_cast<DWORD>(WSAGetLastError()));
    } else {
        // On a UDP socket connect sends nothing; it only fixes the peer that this send goes to.
        int n = send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (n == SOCKET_ERROR) err = "write udp: " + win32::errorText(static_cast<DWORD>(WSAGetLastError()));
        else if (static_cast<std::size_t>(n) != bytes.size()) err = "write udp: short write";
    }
    // err is filled before this call, which may change the last Winsock error.
    closesocket(s);
    return err;
}

}  // namespace platform
