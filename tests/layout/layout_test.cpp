// The program's top folders are floors, from the ground up: a folder may include folders below
// it and beside it on its floor, never one above, and no two folders may include each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <format>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Floor {
    std::string_view folder;
    int level;
};

constexpr std::array kFloors{
    Floor{"platform", 0}, Floor{"support", 1},   Floor{"config", 2},  Floor{"recompiler", 3},
    Floor{"machine", 3},  Floor{"devices", 4},   Floor{"gpu", 4},     Floor{"hle", 5},
    Floor{"provision", 6}, Floor{"state", 6},    Floor{"host", 7},    Floor{"titles", 8},
    Floor{"present", 9},  Floor{"ui", 10},       Floor{"debug", 11},  Floor{"app", 12},
};

// Folders of the checkout that are not part of the program: nothing in it may include them.
constexpr std::array<std::string_view, 4> kOutsideTheProgram{"tests", "bench", "fuzz", "tools"};

bool outsideTheProgram(std::string_view folder) { return std::ranges::find(kOutsideTheProgram, folder) != kOutsideTheProgram.end(); }

std::optional<int> levelOf(std::string_view folder) {
    for (const Floor& floor : kFloors)
        if (floor.folder == folder) return floor.level;
    return std::nullopt;
}

// One quoted include from one production folder into another.
struct Arrow {
    std::string file;  // relative to the root
    int line = 0;
    std::string include;
    std::string from;
    std::string to;
};

bool isSource(const fs::path& path) {
    const std::string extension = path.extension().string();
    static constexpr std::array<std::string_view, 9> kSources{".cpp", ".cc", ".cxx", ".hpp", ".h",
                                                              ".hh", ".inc", ".inl", ".ipp"};
    return std::ranges::find(kSources, extension) != kSources.end();
}

struct Scan {
    std::vector<Arrow> arrows;
    int files = 0;  // source files read
};

// Quoted and angled includes both count: the root is on the include path for either form.
Scan scanUnder(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*["<]([^">/]+)/[^">]*[">])");
    Scan scan;
    std::vector<Arrow>& arrows = scan.arrows;
    for (const Floor& floor : kFloors) {
        const fs::path folder = root / floor.folder;
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || !isSource(entry.path())) continue;
            ++scan.files;
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line) {
                std::smatch match;
                if (!std::regex_search(text, match, kInclude)) continue;
                const std::string to = match[1].str();
                if (to == floor.folder || (!levelOf(to) && !outsideTheProgram(to))) continue;
                const std::string include = match[0].str().substr(match[0].str().find_first_of("\"<"));
                arrows.push_back({fs::relative(entry.path(), root).generic_string(), line, include,
                                  std::string(floor.folder), to});
            }
        }
    }
    std::ranges::sort(arrows, {}, [](const Arrow& a) { return std::tie(a.file, a.line); });
    return scan;
}

std::vector<Arrow> arrowsUnder(const fs::path& root) { return scanUnder(root).arrows; }

std::string where(const Arrow& arrow) { return std::format("{}:{} includes {}", arrow.file, arrow.line, arrow.include); }

// One line per fault: each include into a folder above, and each pair of folders that include
// each other (named by one include each way).
std::vector<std::string> layoutFaults(const std::vector<Arrow>& arrows) {
    std::vector<std::string> faults;
    std::map<std::pair<std::string, std::string>, const Arrow*> firstOfPair;
    for (const Arrow& arrow : arrows) {
        if (outsideTheProgram(arrow.to)) {
            faults.push_back(std::format("{}: {} is not part of the program", where(arrow), arrow.to));
            continue;
        }
        if (*levelOf(arrow.to) > *levelOf(arrow.from))
            faults.push_back(std::format("{}: {} is above {}", where(arrow), arrow.to, arrow.from));
        firstOfPair.try_emplace({arrow.from, arrow.to}, &arrow);
    }
    for (const auto& [pair, arrow] : firstOfPair) {
        if (pair.first > pair.second) continue;
        const auto back = firstOfPair.find({pair.second, pair.first});
        if (back == firstOfPair.end()) continue;
        faults.push_back(std::format("{} and {} include each other: {}; {}", pair.first, pair.second, where(*arrow),
                                     where(*back->second)));
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(Layout, EveryFolderIncludesOnlyFoldersBelowItOrBesideIt) {
    const Scan scan = scanUnder(TANDREL_SOURCE_DIR);
    ASSERT_GT(scan.files, 0) << "no source files under " << TANDREL_SOURCE_DIR;
    const std::vector<std::string> faults = layoutFaults(scan.arrows);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               std::format("layout-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                           static_cast<long>(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    }

    fs::path root;
};

TEST_F(LayoutFixture, TheCheckNamesEachIncludeUpwardsAndEachPairOfFoldersThatIncludeEachOther) {
    write("support/log.cpp", "#include \"platform/files.hpp\"\n#include <vector>\n");
    write("machine/core.cpp", "#include \"recompiler/state.hpp\"\n#include \"machine/core.hpp\"\n#include \"imgui.h\"\n");
    write("machine/store.cpp", "// store\n  #  include \"app/backtrace.hpp\"\n");
    write("gpu/gpu.cpp", "#include \"devices/timers.hpp\"\n");
    write("devices/timers.hpp", "#include \"gpu/display.hpp\"\n");
    write("devices/readme.txt", "#include \"app/never.hpp\"\n");
    write("tests/machine/core_test.cpp", "#include \"app/shell.hpp\"\n");
    write("hle/bios.inl", "#include <ui/menu.hpp>\n#include <SDL3/SDL.h>\n");
    write("present/plan.ipp", "#include \"tests/support/fixture.hpp\"\n");

    EXPECT_EQ(layoutFaults(arrowsUnder(root)),
              (std::vector<std::string>{
                  "hle/bios.inl:1 includes <ui/menu.hpp>: ui is above hle",
                  "machine/store.cpp:2 includes \"app/backtrace.hpp\": app is above machine",
                  "present/plan.ipp:1 includes \"tests/support/fixture.hpp\": tests is not part of the program",
                  "devices and gpu include each other: devices/timers.hpp:1 includes \"gpu/display.hpp\"; "
                  "gpu/gpu.cpp:1 includes \"devices/timers.hpp\"",
              }));
}

TEST_F(LayoutFixture, AFolderMayIncludeOneBesideItOnItsFloorOneWay) {
    write("machine/core.cpp", "#include \"recompiler/state.hpp\"\n");
    write("state/image.cpp", "#include \"provision/title.hpp\"\n");
    EXPECT_TRUE(layoutFaults(arrowsUnder(root)).empty());
}

}  // namespace
