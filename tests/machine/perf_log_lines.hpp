#pragma once
// The texts of one channel's lines in captured log output, without their time stamps.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine_test {

inline std::vector<std::string> linesOn(const std::string& captured, std::string_view channel) {
    const std::string tag = "] [" + std::string(channel) + "] ";
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < captured.size()) {
        std::size_t end = captured.find('\n', start);
        if (end == std::string::npos) end = captured.size();
        const std::string_view line(captured.data() + start, end - start);
        if (const std::size_t at = line.find(tag); at != std::string_view::npos)
            lines.emplace_back(line.substr(at + tag.size()));
        start = end + 1;
    }
    return lines;
}

// The work a per-frame line of the "perfframe" channel charges to the phase; -1 when it names none.
inline std::int64_t phaseWork(const std::string& frameLine, std::string_view phase) {
    const std::string key = " " + std::string(phase) + "=";
    const std::size_t at = frameLine.find(key);
    return at == std::string::npos ? -1 : std::stoll(frameLine.substr(at + key.size()));
}

}  // namespace machine_test
