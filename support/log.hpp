#pragma once
// Process-wide logger: one stamped, flushed line per call, to TANDREL_LOG_FILE or standard error.
// Debug lines (level 0) are written only for enabled channels; the check is lock-free.

#include <atomic>
#include <cstdint>
#include <exception>
#include <format>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantor::log {

using LogLevel = int;
inline constexpr LogLevel kDebug = 0;
inline constexpr LogLevel kInfo = 1;
inline constexpr LogLevel kWarn = 2;
inline constexpr LogLevel kError = 3;

struct ChannelSnapshot {
    bool all = false;
    std::vector<std::string> names;
};

namespace detail {
// Published channel view: written under the logger's mutex, read without it.
extern std::atomic<std::uint64_t> g_generation;
}  // namespace detail

void write_line(int level, std::string_view channel, std::string_view text);
bool channel_enabled(std::string_view channel);
void set_channels(std::string_view list);

// A call site that checks one debug channel often keeps one of these with static lifetime.
struct Channel {
    std::string_view name;
    std::atomic<std::uint64_t> cache{0};  // generation * 2 + enabled; 0 never matches

    bool enabled() {
        std::uint64_t word = cache.load(std::memory_order_relaxed);
        if ((word >> 1) == detail::g_generation.load(std::memory_order_acquire)) return (word & 1) != 0;
        return refresh();
    }
    bool refresh();
};

// Formats at run time and never throws: a bad format yields "format failed (...): <format>".
template <class... Args>
std::string safe_format(std::string_view format, const Args&... args) {
    try {
        return std::vformat(format, std::make_format_args(args...));
    } catch (const std::exception& e) {
        std::string out = "format failed (";
        out += e.what();
        out += "): ";
        out += format;
        return out;
    }
}

// Text a log call did not write itself (guest text, a file name from a disc, a peer's words):
// its control characters are written as visible escapes (a newline as \n, an escape as \x1b), so
// that it can never end the line early or forge another one. A tab stays as it is.
struct OutsideText {
    std::string_view text;
};
bool has_controls(std::string_view text);
std::string escape_controls(std::string_view text);

namespace detail {
template <class T>
decltype(auto) outside_argument(const T& argument) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return OutsideText{std::string_view(argument)};
    else
        return (argument);
}
}  // namespace detail

// The format is the program's own and is written as it stands; every text argument is outside
// text.
template <class... Args>
void logf(int level, std::string_view channel, std::string_view format, const Args&... args) {
    if (level == kDebug && !channel_enabled(channel)) return;
    write_line(level, channel, safe_format(format, detail::outside_argument(args)...));
}

// Builds one line from pieces; holds at most 4096 characters and "..." after them.
class LineBuffer {
public:
    static constexpr std::size_t kLimit = 4096;
    void append(std::string_view piece);
    void flush(int level, std::string_view channel);
    const std::string& text() const { return text_; }
    bool truncated() const { return truncated_; }

private:
    std::string text_;
    bool truncated_ = false;
};

}  // namespace vantor::log

template <>
struct std::formatter<vantor::log::OutsideText> : std::formatter<std::string_view> {
    template <class Context>
    auto format(const vantor::log::OutsideText& outside, Context& context) const {
        if (!vantor::log::has_controls(outside.text))
            return std::formatter<std::string_view>::format(outside.text, context);
        return std::formatter<std::string_view>::format(vantor::log::escape_controls(outside.text), context);
    }
};
