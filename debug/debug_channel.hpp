#pragma once
// The debug channel: HTTP on the loopback interface hands one command line at a time to the
// machine's own thread, which runs it between frames and hands the reply back. No command runs on
// the server's threads; a worker posts its line into a one-slot mailbox and waits, at most the
// deadline, for the reply. Every line is numbered, so a reply that comes after its worker gave up
// can never pass for the reply of a newer line.
//
// One channel serves the process, which may hold several machines (the selector's panels, then
// the chosen title): at most one DbgServer owns it and runs its lines. Every request must carry
// the per-run token, which is written to a file only the user can read: any local process and any
// web page can reach a loopback port, but only the user can read that file.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/http.hpp"

class DbgServer;

namespace psx {
class Core;
}

class DebugChannel {
public:
    static constexpr std::chrono::milliseconds kDeadline{4000};
    static constexpr std::string_view kTimeOutText = "(debug server: command timed out; game frozen or busy)\n";
    static constexpr std::string_view kTokenHeader = "X-Tandrel-Token";
    static constexpr std::string_view kProcessTokenFile = "scratch/dbgsrv.token";

    // The token of this channel's server goes to the file when the server is made.
    explicit DebugChannel(std::filesystem::path tokenFile);
    // Stops the server before the mailbox its workers wait on goes.
    ~DebugChannel();
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    // The process's channel, until the process exits.
    static DebugChannel& process();

    // Port 0 is off. The caller becomes the owner unless another server owns the channel; the
    // first start makes the server, later ones take over the running server (or the failed one).
    void listen(DbgServer& caller, std::uint16_t port);
    // True when the caller owns the channel now; false, changing nothing, when another does.
    bool claim(DbgServer& caller);
    // Clears the owner when it is the caller.
    void release(DbgServer& caller);

    // Worker side: answers one request.
    vantor::http::Response handleRequest(const vantor::http::Request& request);
    // Worker side of the mailbox: the reply text, or the time-out text.
    std::string post(std::string_view line);
    // Machine side: runs at most one waiting line, when the caller owns the channel.
    void serve(DbgServer& caller, psx::Core& core);

    // The port the server listens on; 0 without a running server.
    std::uint16_t boundPort() const;

    // Bounds a worker's wait for the slot and the reply together; a test may shorten it.
    std::chrono::milliseconds deadline = kDeadline;

private:
    // Why a request may not reach the channel (no token, a wrong one), or empty.
    std::string tokenRefusal(const vantor::http::Request& request) const;
    // Makes the run's token and writes its file; false when the system gave no random bytes.
    bool makeToken();

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    DbgServer* owner_ = nullptr;
    std::unique_ptr<vantor::http::Server> server_;
    bool serverMade_ = false;
    std::string pendingLine_;
    bool linePending_ = false;
    std::uint64_t lineSequence_ = 0;
    std::string reply_;
    bool replyReady_ = false;
    std::uint64_t replySequence_ = 0;
    // Written before the server starts and never again, so workers read it without the mutex.
    std::string token_;
    std::filesystem::path tokenFile_;
};
