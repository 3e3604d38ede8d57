#pragma once
// The far end of the debug channel for tests: one POSIX connection per request, so that it
// shares no code with the server, and the port and token of a channel that listens.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <format>
#include <fstream>
#include <string>
#include <string_view>

namespace debug_test {

struct Answer {
    int status = 0;
    std::string body;
};

// A loopback port that was free a moment ago.
inline std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The token file's line, without its line feed.
inline std::string readToken(const std::filesystem::path& file) {
    std::string token;
    std::ifstream(file) >> token;
    return token;
}

// Sends one request with the extra header lines (each ending in "\r\n") and reads the answer.
inline Answer request(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                      std::string_view extraHeaders) {
    Answer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    const std::string text = std::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n\r\n{}", method,
                                         target, port, extraHeaders, body.size(), body);
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    if (received.size() > 12 && received.starts_with("HTTP/1.1 ")) answer.status = std::stoi(received.substr(9, 3));
    if (const std::size_t end = received.find("\r\n\r\n"); end != std::string::npos) answer.body = received.substr(end + 4);
    return answer;
}

// A command line posted with the token.
inline Answer command(std::uint16_t port, std::string_view token, std::string_view line) {
    return request(port, "POST", "/command", line, std::format("X-Tandrel-Token: {}\r\n", token));
}

}  // namespace debug_test
