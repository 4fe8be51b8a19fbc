// A plain loopback TCP peer: the limit for moving bytes between two processes
// on one machine, the anchor of the transfer benchmarks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace loopback {

inline void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) throw std::runtime_error("write failed");
        p += w;
        n -= static_cast<size_t>(w);
    }
}

inline void ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) throw std::runtime_error("read failed");
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// A peer thread that, per request, reads a 16-byte header (bytes to receive,
// bytes to send back), receives them and answers with that many bytes. The
// connection stays open between exchanges.
class TcpPeer {
public:
    TcpPeer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        thread_ = std::thread([this] { serve(); });
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect on loopback");
        int one = 1;
        ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TcpPeer() {
        ::shutdown(client_, SHUT_RDWR);
        ::close(client_);
        thread_.join();
        ::close(listen_);
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // Sends `out` and reads in.size() bytes back.
    void exchange(const std::vector<char>& out, std::vector<char>& in) {
        const uint64_t header[2] = {out.size(), in.size()};
        WriteAll(client_, reinterpret_cast<const char*>(header), sizeof header);
        WriteAll(client_, out.data(), out.size());
        ReadAll(client_, in.data(), in.size());
    }

private:
    void serve() {
        const int fd = ::accept(listen_, nullptr, nullptr);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buffer;
        try {
            for (;;) {
                uint64_t header[2];
                ReadAll(fd, reinterpret_cast<char*>(header), sizeof header);
                buffer.resize(std::max(header[0], header[1]));
                ReadAll(fd, buffer.data(), header[0]);
                WriteAll(fd, buffer.data(), header[1]);
            }
        } catch (const std::exception&) {
        }
        ::close(fd);
    }
    int listen_ = -1, client_ = -1;
    std::thread thread_;
};

}  // namespace loopback
