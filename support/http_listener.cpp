#include <algorithm>
#include <exception>
#include <format>
#include <optional>
#include <vector>

#include "support/http_internal.hpp"
#include "support/http_parse.hpp"
#include "support/http_reader.hpp"
#include "support/log.hpp"

namespace vantor::http::detail {

namespace {

void refuse_busy(platform::SocketHandle socket, std::string_view detail) {
    write_response(socket, error_response(503, "Service Unavailable", detail));
}

// The pause before the next try of something that keeps failing: it doubles up to the last.
class BackOff {
public:
    std::chrono::milliseconds take() {
        const std::chrono::milliseconds delay = next_;
        next_ = std::min(next_ * 2, kLastBackOff);
        return delay;
    }
    void reset() { next_ = kFirstBackOff; }

private:
    std::chrono::milliseconds next_ = kFirstBackOff;
};

class Listener {
public:
    explicit Listener(std::shared_ptr<ServerState> state)
        : state_(std::move(state)), reader_(state_->options, state_->boundPort.load(), state_->refusals) {}

    void run() {
        while (state_->running.load()) {
            const platform::SocketHandle listener = state_->listenSocket.load();
            if (listener == platform::kNoSocket || !turn(listener)) return;
        }
    }

private:
    // One wait on the listening socket and the connections being read, and what it found; false
    // when the server is stopping.
    bool turn(platform::SocketHandle listener) {
        Clock::time_point now = Clock::now();
        reader_.expire(now);
        const bool accepting = now >= acceptFrom_;
        // Waited on even while it is not accepting: its shutdown by stop() ends the wait.
        waits_.assign(1, platform::SocketWait{listener, accepting, false});
        reader_.appendWaits(waits_);
        const int ready = platform::wait_for_sockets(waits_, waitTime(now, accepting));
        if (!state_->running.load()) return false;
        if (ready < 0) {
            state_->waitFailures.record(
                std::format("waiting for connections failed (socket error {})", platform::last_socket_error()));
            pause(waitBackOff_.take());
            return true;
        }
        waitBackOff_.reset();
        now = Clock::now();
        for (std::size_t i = 1; i < waits_.size(); ++i) {
            if (!waits_[i].ready) continue;
            if (std::optional<CompleteRequest> complete = reader_.receive(waits_[i].socket, now))
                handOver(std::move(*complete));
        }
        return !accepting || !waits_[0].ready || acceptOne(listener, now);
    }

    // Until the earliest deadline of a connection being read, or the end of an accept back-off.
    std::chrono::milliseconds waitTime(Clock::time_point now, bool accepting) const {
        std::optional<Clock::time_point> wakeAt = reader_.nextDeadline();
        if (!accepting && (!wakeAt || acceptFrom_ < *wakeAt)) wakeAt = acceptFrom_;
        if (!wakeAt) return std::chrono::milliseconds(-1);
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now), std::chrono::milliseconds(0));
    }

    // False when the server is stopping.
    bool acceptOne(platform::SocketHandle listener, Clock::time_point now) {
        const platform::AcceptedSocket accepted = platform::accept_connection(listener);
        if (accepted.status == platform::SocketStatus::Done) {
            acceptBackOff_.reset();
            admit(accepted.socket, now);
        } else if (accepted.status == platform::SocketStatus::Failed) {
            const int error = platform::last_socket_error();
            if (!state_->running.load()) return false;
            state_->acceptFailures.record(std::format("accept failed (socket error {})", error));
            // Counted from after the report, so the gaps between reports are at least the pauses.
            acceptFrom_ = Clock::now() + acceptBackOff_.take();
        }
        // Interrupted, or the connection went before it was taken: the next wait tells.
        return true;
    }

    bool workerFree() {
        std::lock_guard lock(state_->mutex);
        return state_->running.load() && state_->active.size() < state_->options.maxWorkers;
    }

    // A new connection is read from now on, unless every worker is taken: then it is answered 503
    // at once, without being read.
    void admit(platform::SocketHandle socket, Clock::time_point now) {
        if (workerFree()) return reader_.add(socket, now);
        refuse_busy(socket, "server is busy");
        platform::close_socket(socket);
    }

    // Gives a complete request a worker thread, or answers 503 when every worker is taken.
    void handOver(CompleteRequest complete) {
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->running.load() || state_->active.size() >= state_->options.maxWorkers) {
                lock.unlock();
                refuse_busy(complete.socket, "server is busy");
                platform::close_socket(complete.socket);
                return;
            }
            state_->active.insert(complete.socket);
        }
        try {
            std::thread(serveConnection, state_, complete.socket, std::move(complete.request)).detach();
        } catch (const std::exception& e) {
            log::logf(log::kError, "http", "could not start request worker: {}", e.what());
            refuse_busy(complete.socket, "could not start request worker");
            finish_connection(*state_, complete.socket);
        }
    }

    // Sleeps, or less when stop() comes first.
    void pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(state_->mutex);
        state_->stopping.wait_for(lock, delay, [&] { return !state_->running.load(); });
    }

    const std::shared_ptr<ServerState> state_;
    RequestReader reader_;
    std::vector<platform::SocketWait> waits_;
    BackOff acceptBackOff_;
    BackOff waitBackOff_;
    Clock::time_point acceptFrom_{};  // after a failed accept, none is tried before this
};

}  // namespace

void listenLoop(std::shared_ptr<ServerState> state) { Listener(std::move(state)).run(); }

}  // namespace vantor::http::detail
