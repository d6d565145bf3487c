// Engine files, digests and datagrams on Linux: a checked replace through a temporary file,
// SHA-256 from OpenSSL's libcrypto, and a UDP send with a send timeout.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

std::string writeFileChecked(const std::string& path, const std::string& bytes,
                             const std::function<std::string(const std::string&)>& check, unsigned mode) {
    static std::atomic<unsigned> seq{0};
    // A name no other writer holds. One left behind by a killed run that had this process id
    // is skipped for the next number, never waited for.
    std::string tmp;
    FILE* f = nullptr;
    for (int attempt = 0; !f && attempt < 1000; ++attempt) {
        tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(seq++);
        f = std::fopen(tmp.c_str(), "wbx");
        if (!f && errno != EEXIST) break;
    }
    if (!f) return "cannot create " + tmp + ": " + std::strerror(errno);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = chmod(tmp.c_str(), static_cast<mode_t>(mode)) == 0;
    if (!ok) {
        std::remove(tmp.c_str());
        return "cannot write " + path;
    }
    if (check) {
        std::string refused = check(tmp);
        if (!refused.empty()) {
            std::remove(tmp.c_str());
            return refused;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return "cannot write " + path;
    }
    // The rename lives in the folder's own entries: until they reach the disk, a power loss can
    // still bring back the old name or none.
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        (void)fsync(d);
        close(d);
    }
    return {};
}

bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::optional<std::vector<std::uint8_t>> sha256(std::string_view bytes) {
    std::vector<std::uint8_t> out(32);
    unsigned len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != 32)
        return std::nullopt;
    return out;
}

std::string sendDatagram(const std::string& host, int port, std::string_view bytes,
                         std::chrono::milliseconds deadline) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1)
        return "dial udp " + host + ":" + std::to_string(port) + ": bad address";
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return std::string("dial udp: ") + std::strerror(errno);
    std::string err;
    timeval tv{};
    auto ms = deadline.count() < 1 ? 1 : deadline.count();
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        err = std::string("set deadline: ") + std::strerror(errno);
    } else if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        err = std::string("dial udp: ") + std::strerror(errno);
    } else {
        ssize_t n = send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) err = std::string("write udp: ") + std::strerror(errno);
        else if (static_cast<std::size_t>(n) != bytes.size()) err = "write udp: short write";
    }
    close(s);
    return err;
}

}  // namespace platform
