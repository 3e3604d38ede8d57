#include "support/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "support/env.hpp"

namespace vantor::log {

namespace detail {
std::atomic<std::uint64_t> g_generation{1};
}  // namespace detail

namespace {

struct LoggerState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool openAttempted = false;
    std::unordered_set<std::string> channels;
    bool all = false;
    bool initialised = false;
    // Every snapshot ever published; readers may still hold an older one.
    std::vector<std::unique_ptr<ChannelSnapshot>> published;
};

// Never destroyed, so that static initialisers, static destructors and exit handlers may log.
LoggerState& state() {
    static LoggerState* instance = new LoggerState;
    return *instance;
}

std::atomic<bool> g_published_initialised{false};
std::atomic<bool> g_published_any{false};
std::atomic<const ChannelSnapshot*> g_snapshot{nullptr};

void parse_channel_list(LoggerState& s, std::string_view list) {
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == "all") {
            s.all = true;
        } else if (!item.empty()) {
            s.channels.emplace(item);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

void publish_channels(LoggerState& s) {
    g_published_any.store(s.all || !s.channels.empty(), std::memory_order_release);
    g_published_initialised.store(s.initialised, std::memory_order_release);
    s.published.push_back(std::make_unique<ChannelSnapshot>(
        ChannelSnapshot{s.all, std::vector<std::string>(s.channels.begin(), s.channels.end())}));
    g_snapshot.store(s.published.back().get(), std::memory_order_release);
    detail::g_generation.fetch_add(1, std::memory_order_acq_rel);
}

void init_channels_from_env(LoggerState& s) {
    if (s.initialised) return;
    s.initialised = true;
    const std::string& list = env::debug_value();
    if (!list.empty()) parse_channel_list(s, list);
    publish_channels(s);
}

bool search_snapshot(std::string_view channel) {
    const ChannelSnapshot* snapshot = g_snapshot.load(std::memory_order_acquire);
    if (snapshot == nullptr) return false;
    if (snapshot->all) return true;
    for (const std::string& name : snapshot->names)
        if (name == channel) return true;
    return false;
}

void append_time_stamp(std::string& line) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    int millis = static_cast<int>((micros % 1'000'000) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::format_to(std::back_inserter(line), "[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z] ", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

}  // namespace

void write_line(int level, std::string_view channel, std::string_view text) {
    std::size_t newlines = 0;
    while (newlines < text.size() && text[newlines] == '\n') ++newlines;

    std::string line;
    line.reserve(text.size() + channel.size() + 36);
    line.append(newlines, '\n');
    append_time_stamp(line);
    line += '[';
    line += channel;
    if (level == kError) line += ":error";
    else if (level == kWarn) line += ":warn";
    line += "] ";
    line += text.substr(newlines);
    line += '\n';

    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.openAttempted) {
        s.openAttempted = true;
        const std::string& path = env::log_file_value();
        if (!path.empty()) s.file = std::fopen(path.c_str(), "a");
    }
    std::FILE* out = s.file != nullptr ? s.file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

bool channel_enabled(std::string_view channel) {
    if (g_published_initialised.load(std::memory_order_acquire)) {
        if (!g_published_any.load(std::memory_order_acquire)) return false;
        return search_snapshot(channel);
    }
    LoggerState& s = state();
    {
        std::lock_guard lock(s.mutex);
        init_channels_from_env(s);
    }
    return search_snapshot(channel);
}

void set_channels(std::string_view list) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.channels.clear();
    s.all = false;
    s.initialised = true;
    parse_channel_list(s, list);
    publish_channels(s);
}

bool Channel::refresh() {
    LoggerState& s = state();
    bool enabled;
    std::uint64_t generation;
    {
        std::lock_guard lock(s.mutex);
        init_channels_from_env(s);
        enabled = search_snapshot(name);
        generation = detail::g_generation.load(std::memory_order_acquire);
    }
    cache.store(generation * 2 + (enabled ? 1 : 0), std::memory_order_relaxed);
    return enabled;
}

namespace {
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7F) && c != '\t';
}
}  // namespace

bool has_controls(std::string_view text) {
    for (const char c : text)
        if (is_control(c)) return true;
    return false;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_control(c)) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            std::format_to(std::back_inserter(out), "\\x{:02x}", byte);
        }
    }
    return out;
}

void LineBuffer::append(std::string_view piece) {
    if (truncated_) return;
    if (text_.size() + piece.size() <= kLimit) {
        text_ += piece;
        return;
    }
    text_ += piece.substr(0, kLimit - text_.size());
    text_ += "...";
    truncated_ = true;
}

void LineBuffer::flush(int level, std::string_view channel) {
    if (text_.empty()) return;
    write_line(level, channel, text_);
    text_.clear();
    truncated_ = false;
}

}  // namespace vantor::log
