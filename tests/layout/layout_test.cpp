// The program's top folders are floors, from the ground up: a folder may include folders below
// it and beside it on its floor, never one above, and no two folders may include each other.
// Nor may it name what belongs to a floor above: a forward declaration of an upper floor's type,
// or a use of its namespace, points up as surely as an include does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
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

// Names that only their own floor and those above it may utter. The namespaces of the lower
// floors are shared too widely to be owned by one (psx::host, psx::state and psx::debug have
// members on several floors), so only these are checked.
struct OwnedName {
    std::string_view label;
    std::string_view folder;
    std::regex pattern;
};

const std::vector<OwnedName>& ownedNames() {
    static const std::vector<OwnedName> kNames{
        {"psx::Game", "app", std::regex(R"((^|[^\w:])psx::Game\b|\b(struct|class)\s+Game\b)")},
        {"psx::present", "present", std::regex(R"((^|[^\w:])(psx::)?present::|\bnamespace\s+(psx::)?present\b)")},
        {"psx::ui", "ui", std::regex(R"((^|[^\w:])(psx::)?(ui|rml)::|\bnamespace\s+(psx::)?(ui|rml)\b)")},
    };
    return kNames;
}

// One line of one production folder that names what belongs to another.
struct NameUse {
    std::string file;  // relative to the root
    int line = 0;
    std::string_view label;
    std::string from;
    std::string_view to;
};

// The line as the compiler reads it for names: comments and the text of string and character
// literals dropped. `inComment` carries a block comment over to the next line.
std::string codeOf(const std::string& line, bool& inComment) {
    std::string code;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (inComment) {
            if (line.compare(i, 2, "*/") == 0) {
                inComment = false;
                ++i;
            }
            continue;
        }
        if (line.compare(i, 2, "//") == 0) break;
        if (line.compare(i, 2, "/*") == 0) {
            inComment = true;
            ++i;
            continue;
        }
        // A quote after a digit separates digits (0x40'000) and opens nothing.
        const char quote = line[i];
        const bool separator = quote == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(line[i - 1]));
        if ((quote == '"' || quote == '\'') && !separator) {
            for (++i; i < line.size() && line[i] != quote; ++i)
                if (line[i] == '\\') ++i;
            code += ' ';
            continue;
        }
        code += line[i];
    }
    return code;
}

struct Scan {
    std::vector<Arrow> arrows;
    std::vector<NameUse> names;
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
            const std::string file = fs::relative(entry.path(), root).generic_string();
            std::string text;
            bool inComment = false;
            for (int line = 1; std::getline(in, text); ++line) {
                const std::string code = codeOf(text, inComment);
                for (const OwnedName& name : ownedNames())
                    if (*levelOf(name.folder) > floor.level && std::regex_search(code, name.pattern))
                        scan.names.push_back({file, line, name.label, std::string(floor.folder), name.folder});
                std::smatch match;
                if (!std::regex_search(text, match, kInclude)) continue;
                const std::string to = match[1].str();
                if (to == floor.folder || (!levelOf(to) && !outsideTheProgram(to))) continue;
                const std::string include = match[0].str().substr(match[0].str().find_first_of("\"<"));
                arrows.push_back({file, line, include, std::string(floor.folder), to});
            }
        }
    }
    std::ranges::sort(arrows, {}, [](const Arrow& a) { return std::tie(a.file, a.line); });
    std::ranges::sort(scan.names, {}, [](const NameUse& n) { return std::tie(n.file, n.line); });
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

std::vector<std::string> nameFaults(const std::vector<NameUse>& names) {
    std::vector<std::string> faults;
    for (const NameUse& use : names)
        faults.push_back(std::format("{}:{} names {}: {} is above {}", use.file, use.line, use.label, use.to, use.from));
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

TEST(Layout, NoFolderNamesATypeOrNamespaceOfAFolderAboveIt) {
    const Scan scan = scanUnder(TANDREL_SOURCE_DIR);
    ASSERT_GT(scan.files, 0) << "no source files under " << TANDREL_SOURCE_DIR;
    const std::vector<std::string> faults = nameFaults(scan.names);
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

// The interfaces that pointed up through forward declarations while their includes passed.
TEST_F(LayoutFixture, TheCheckNamesEachForwardDeclarationAndUseOfAnUpperFloorsNames) {
    write("titles/runtime/game_runtime.hpp",
          "namespace psx {\nclass Core;\nstruct Game;\n}  // namespace psx\n"
          "namespace psx::present {\nclass InBetweenReplay;\n}\n"
          "class GameRuntime {\n    virtual present::InBetweenReplay* replayState(Core& core);\n};\n");
    write("titles/orvik/runtime.hpp", "class Runtime : public psx::game::GameRuntime, public psx::present::Projection {};\n");
    write("state/staged_section.hpp", "namespace psx {\nclass Game;\n}\nvoid apply(psx::Game& game);\n");
    write("gpu/record_tap_port.hpp", "namespace psx {\nnamespace present {\nstruct FrameRecord;\n}\n}\n");
    write("host/overlay.cpp", "void draw() { psx::ui::Overlay::draw(); rml::Element* e = nullptr; }\n");
    // Beside or below the owner, in comments and in strings, or names that only look alike: none
    // of these counts.
    write("present/sink.cpp", "namespace psx::present {\n} // the present sink asks psx::Game\n");
    write("ui/menu.cpp", "void show() { present::Sink s; psx::ui::Menu m; }\n");
    write("app/game.hpp", "struct Game final : game::TitleMachine {};\nvoid run(psx::Game& g, present::Sink& s);\n");
    write("titles/runtime/machine.hpp",
          "class GameRuntime;\nstruct GameHardware;\nnamespace setup_ui {}\nusing my_present = int;\n"
          "const char* kText = \"psx::Game and present::\";\n/* struct Game;\n   present::Sink */ int presents;\n"
          "void f() { setup_ui::run(); x.present(); represent::y(); }\nint n = 0x40'000; present::Sink s;\n");

    EXPECT_EQ(nameFaults(scanUnder(root).names),
              (std::vector<std::string>{
                  "gpu/record_tap_port.hpp:2 names psx::present: present is above gpu",
                  "host/overlay.cpp:1 names psx::ui: ui is above host",
                  "state/staged_section.hpp:2 names psx::Game: app is above state",
                  "state/staged_section.hpp:4 names psx::Game: app is above state",
                  "titles/orvik/runtime.hpp:1 names psx::present: present is above titles",
                  "titles/runtime/game_runtime.hpp:3 names psx::Game: app is above titles",
                  "titles/runtime/game_runtime.hpp:5 names psx::present: present is above titles",
                  "titles/runtime/game_runtime.hpp:9 names psx::present: present is above titles",
                  "titles/runtime/machine.hpp:9 names psx::present: present is above titles",
              }));
}

TEST_F(LayoutFixture, AFolderMayIncludeOneBesideItOnItsFloorOneWay) {
    write("machine/core.cpp", "#include \"recompiler/state.hpp\"\n");
    write("state/image.cpp", "#include \"provision/title.hpp\"\n");
    EXPECT_TRUE(layoutFaults(arrowsUnder(root)).empty());
}

}  // namespace
