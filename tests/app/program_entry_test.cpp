// The entry around the application: its exit code is the run's, and the application goes before
// the catalog it runs over, also when the run throws and nothing catches the exception.

#include "app/program_entry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/host.hpp"
#include "app/title_catalog.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using Events = std::vector<std::string>;

// Tells when it goes, in the list and on standard error (which a death test reads).
void note(Events* events, const char* what) {
    if (events != nullptr) events->push_back(what);
    std::fprintf(stderr, "%s destroyed\n", what);
}

class NoTitles final : public psx::host::TitleCatalog {
public:
    explicit NoTitles(Events* events) : events_(events) {}
    ~NoTitles() override { note(events_, "catalog"); }
    std::string_view familyName() const override { return "Nobody"; }
    std::filesystem::path assetDirectory() const override { return "nowhere"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return {}; }
    psx::game::GameRuntime& runtime(std::size_t) override { throw std::out_of_range("array::at"); }

private:
    Events* events_;
};

// Owned by the application, so it goes with it.
class NotedSetup final : public psx::host::SetupScreen {
public:
    explicit NotedSetup(Events* events) : events_(events) {}
    ~NotedSetup() override { note(events_, "application"); }
    psx::host::SetupResult run(const psx::host::TitleIdentity&, bool) override {
        return psx::host::SetupResult::CouldNotRun;
    }

private:
    Events* events_;
};

// With no titles the selector runs, and it makes the host first: here that throws.
psx::host::ApplicationServices throwingHost(Events* events) {
    psx::host::ApplicationServices services;
    services.launch = psx::host::LaunchConfig{};
    services.makeHost = [](const psx::host::TitleCatalog&, const psx::host::LaunchConfig&)
        -> std::unique_ptr<psx::host::Host> { throw std::runtime_error("no host today"); };
    services.setup = std::make_unique<NotedSetup>(events);
    return services;
}

TEST(ProgramEntry, ReturnsTheRunsCodeOnceTheApplicationAndThenTheCatalogAreGone) {
    Events events;
    const char* argv[] = {"tandrel", "-x"};
    int code = -1;
    machine_test::captureLog("", [&] {
        code = psx::host::run_program(std::make_unique<NoTitles>(&events), 2, argv, throwingHost(&events));
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(events, (Events{"application", "catalog"}));
}

TEST(ProgramEntryDeathTest, AnExceptionNoOneCatchesStillDestroysTheApplicationAndThenTheCatalog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // On a thread of its own nothing catches the exception: the process ends as it would when
    // the exception leaves the program's entry.
    EXPECT_DEATH(
        {
            std::thread([] {
                const char* argv[] = {"tandrel"};
                psx::host::run_program(std::make_unique<NoTitles>(nullptr), 1, argv, throwingHost(nullptr));
            }).join();
        },
        "application destroyed\n(.|\n)*catalog destroyed\n(.|\n)*no host today");
}

}  // namespace
