#pragma once
// What /proc/self/maps says about the protection of memory, for the tests of executable memory.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace executable_memory_test {

struct Mapping {
    std::uintptr_t start, end;
    std::string permissions;  // "rwxp" style
    bool writable() const { return permissions[1] == 'w'; }
    bool executable() const { return permissions[2] == 'x'; }
};

// The mappings that overlap [start, start + size).
inline std::vector<Mapping> mappingsOver(const void* start, std::size_t size) {
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    std::vector<Mapping> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        Mapping mapping{};
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &mapping.start, &mapping.end, permissions) != 3) continue;
        mapping.permissions = permissions;
        if (mapping.end > first && mapping.start < first + size) found.push_back(mapping);
    }
    return found;
}

inline std::string permissionsAt(const void* address) {
    const std::vector<Mapping> mappings = mappingsOver(address, 1);
    return mappings.empty() ? "" : mappings.front().permissions.substr(0, 3);
}

}  // namespace executable_memory_test
