/*
 * Passes command lines from HTTP workers to the machine's thread, and the replies back, through
 * one slot guarded by a single mutex and condition variable. handleRequest checks the token, then
 * the route, answers quit words itself and gives other lines to post. post numbers its line and
 * sleeps until serve, called for the owning DbgServer, has run that line outside the lock and
 * stored a reply under the same number. listen must make the token before it starts the server,
 * whose workers read it without the lock.
 */
#include "debug/debug_channel.hpp"

#include <array>
#include <format>
#include <system_error>

#include "debug/commands/scratch_path.hpp"
#include "debug/dbg_server.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "support/http_parse.hpp"
#include "support/log.hpp"

namespace {

using vantor::http::Request;
using vantor::http::Response;
using vantor::http::text_response;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::size_t kTokenBytes = 32;

// Takes as long for a wrong token as for a right one, whichever byte differs first.
bool sameSecret(std::string_view given, std::string_view secret) {
    // A wrong length returns at once and tells the caller only the length, which is the same for
    // each token: 64 hex digits.
    if (given.size() != secret.size()) return false;
    unsigned char differs = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        differs |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return differs == 0;
}

// Only the end is trimmed: "step 1\r\n" becomes "step 1", while a line feed inside the body stays.
std::string_view withoutLineEnds(std::string_view body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    return body;
}

bool isQuitWord(std::string_view line) { return line == "q" || line == "quit" || line == "exit"; }

}  // namespace

DebugChannel::DebugChannel(std::filesystem::path tokenFile) : tokenFile_(std::move(tokenFile)) {}

DebugChannel::~DebugChannel() {
    std::unique_ptr<vantor::http::Server> server;
    {
        std::lock_guard lock(mutex_);
        // From here boundPort reports 0, and with no owner serve returns before it runs a line.
        server = std::move(server_);
        owner_ = nullptr;
    }
    // Workers still waiting need the mutex to give up: the server stops outside it.
    condition_.notify_all();
    server.reset();
}

DebugChannel& DebugChannel::process() {
    static DebugChannel channel{std::filesystem::path(kProcessTokenFile)};
    return channel;
}

// 32 random bytes become 64 lower-case hex digits, so a byte of 10 adds "0a". Without random bytes
// token_ stays empty, and tokenRefusal then turns down each request. A failed file write is only a
// warning, and the channel still opens.
bool DebugChannel::makeToken() {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    if (!platform::fill_random(bytes)) {
        logf(kError, "dbgsrv", "the system's random source gave no token; the debug channel stays closed");
        return false;
    }
    token_.clear();
    for (const std::uint8_t byte : bytes) token_ += std::format("{:02x}", byte);
    std::error_code ignored;
    if (tokenFile_.has_parent_path()) std::filesystem::create_directories(tokenFile_.parent_path(), ignored);
    // The file lives in the scratch directory, where the capture commands write.
    psx::debug::keep_from_commands(tokenFile_);
    std::string error;
    if (!platform::write_file_atomically(tokenFile_, token_ + "\n", error, platform::FileAccess::OwnerOnly))
        logf(kWarn, "dbgsrv", "could not write the token file {}: {}", tokenFile_.string(), error);
    logf(kInfo, "dbgsrv", "token {} (in {}; send it as {})", token_, tokenFile_.string(), kTokenHeader);
    return true;
}

void DebugChannel::listen(DbgServer& caller, std::uint16_t port) {
    if (port == 0) return;
    std::lock_guard lock(mutex_);
    if (owner_ != nullptr && owner_ != &caller) return;
    owner_ = &caller;
    if (serverMade_) return;
    // Set before anything can fail, so a failed token or start is not tried again by a later
    // listen. It also keeps token_ from being rewritten while workers read it.
    serverMade_ = true;
    if (!makeToken()) return;
    const vantor::http::ServerOptions options{
        .port = port, .maxHeaderBytes = 16384, .maxBodyBytes = 1048576, .maxWorkers = 8, .backlog = 8};
    server_ = std::make_unique<vantor::http::Server>(options, [this](const Request& request) {
        return handleRequest(request);
    });
    if (server_->start())
        logf(kInfo, "dbgsrv", "listening on http://127.0.0.1:{}/command (TANDREL_DEBUG_SERVER)", port);
    else
        logf(kError, "dbgsrv", "could not listen on 127.0.0.1:{}", port);
}

bool DebugChannel::claim(DbgServer& caller) {
    std::lock_guard lock(mutex_);
    if (owner_ != nullptr && owner_ != &caller) return false;
    owner_ = &caller;
    return true;
}

// A line still waiting stays in the slot, so the next owner can run it if its worker has not given
// up by then.
void DebugChannel::release(DbgServer& caller) {
    std::lock_guard lock(mutex_);
    if (owner_ == &caller) owner_ = nullptr;
}

std::uint16_t DebugChannel::boundPort() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->boundPort() : 0;
}

std::string DebugChannel::tokenRefusal(const Request& request) const {
    // Without this check an empty header would match an empty token, since sameSecret finds two
    // empty strings equal.
    if (token_.empty()) return "refused: the debug channel has no token\n";
    const vantor::http::Header* given = nullptr;
    int count = 0;
    for (const vantor::http::Header& header : request.headers) {
        if (!vantor::http::detail::equals_ignoring_case(header.name, kTokenHeader)) continue;
        given = &header;
        ++count;
    }
    if (count == 0)
        return std::format("refused: no {} header; the token is in {}\n", kTokenHeader, tokenFile_.string());
    // Two token headers are refused even when one of them is right, because `given` holds just the
    // last one.
    if (count > 1 || !sameSecret(given->value, token_))
        return std::format("refused: wrong {}; the token is in {}\n", kTokenHeader, tokenFile_.string());
    return {};
}

Response DebugChannel::handleRequest(const Request& request) {
    if (std::string refusal = tokenRefusal(request); !refusal.empty())
        return text_response(403, "Forbidden", std::move(refusal));
    if (request.method != "POST" || request.path() != "/command")
        return text_response(404, "Not Found", "POST one command line to /command\n");
    const std::string_view line = withoutLineEnds(request.body);
    if (line.empty()) return text_response(200, "OK", "");
    // Quit words bypass the mailbox, so they get through while the machine is frozen or the slot
    // is taken.
    if (isQuitWord(line)) {
        {
            std::lock_guard lock(mutex_);
            // release takes the same mutex, so the owner cannot give the channel back between the
            // test and the store.
            if (owner_ != nullptr) owner_->quitRequested.exchange(true);
        }
        return text_response(200, "OK", "quitting\n");
    }
    return text_response(200, "OK", post(line));
}

std::string DebugChannel::post(std::string_view line) {
    // One point in time bounds both waits: with 4000 ms, a worker that waits 1500 ms for the slot
    // has 2500 ms left for its reply.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(mutex_);
    // The slot also counts as busy while the current line's reply is uncollected. Otherwise a
    // second worker could clear that reply before the first one wakes.
    const auto slotBusy = [this] { return linePending_ || (replyReady_ && replySequence_ == lineSequence_); };
    if (!condition_.wait_until(lock, until, [&] { return !slotBusy(); })) return std::string(kTimeOutText);
    pendingLine_.assign(line);
    ++lineSequence_;
    linePending_ = true;
    replyReady_ = false;
    condition_.notify_all();
    const bool answered =
        condition_.wait_until(lock, until, [this] { return replyReady_ && replySequence_ == lineSequence_; });
    // A time-out does not mean the line had no effect: serve may be running it at this moment, and
    // its work is not undone.
    if (!answered) {
        // The line's number is retired, so its late reply matches nothing.
        linePending_ = false;
        ++lineSequence_;
        replyReady_ = false;
        condition_.notify_all();
        return std::string(kTimeOutText);
    }
    // Frees the slot for a queued worker. The lock is held until reply_ has been moved into the
    // return value, so that worker cannot change it first.
    replyReady_ = false;
    condition_.notify_all();
    return std::move(reply_);
}

void DebugChannel::serve(DbgServer& caller, psx::Core& core) {
    std::uint64_t number = 0;
    std::string line;
    {
        std::lock_guard lock(mutex_);
        if (owner_ != &caller || !linePending_) return;
        number = lineSequence_;
        // The line is copied because the command runs without the lock. Holding it would block
        // quit words and keep workers from timing out. linePending_ stays true meanwhile, which
        // keeps other lines out of the slot.
        line = pendingLine_;
    }
    std::string reply;
    caller.runCommand(core, line.c_str(), reply);
    {
        std::lock_guard lock(mutex_);
        if (lineSequence_ == number) {
            linePending_ = false;
            reply_ = std::move(reply);
            replySequence_ = number;
            replyReady_ = true;
        }
    }
    condition_.notify_all();
}
