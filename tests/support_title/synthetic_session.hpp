#pragma once
// A product session of the synthetic title, as the application would run it:
// the catalog of the one title, its disc made with chdman and named by the title's disc variable,
// the executable proven from that disc against the catalog row, a host whose run budget is the
// asked number of steps (TANDREL_NATIVE_FRAMES), a memory card of its own beside the disc, and the
// session, not yet booted. The host shows a window when TANDREL_SHOW_WINDOW asks for one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/game_session.hpp"
#include "app/host.hpp"
#include "app/title_catalog.hpp"
#include "provision/exe_identity.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_title/session_knobs.hpp"
#include "tests/support_title/synthetic_program.hpp"
#include "tests/support_title/synthetic_runtime.hpp"

namespace synthetic {

class Catalog final : public psx::host::TitleCatalog {
public:
    std::string_view familyName() const override { return "Synthetic"; }
    std::filesystem::path assetDirectory() const override { return "scratch/assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return {&title.identity, 1}; }
    psx::game::GameRuntime& runtime(std::size_t row) override;

    Title title;
    Runtime titleRuntime;
};

// Two synthetic titles of their own serials and short ids, each on a disc of its own (made with
// chdman) that its disc variable names, provisioned into the given asset directory by whoever
// runs the catalog, as the application does.
class TwoTitleCatalog final : public psx::host::TitleCatalog {
public:
    explicit TwoTitleCatalog(std::filesystem::path assets);
    std::string_view familyName() const override { return "Synthetic"; }
    std::filesystem::path assetDirectory() const override { return assets_; }
    std::span<const psx::host::TitleIdentity> entries() const override { return identities_; }
    psx::game::GameRuntime& runtime(std::size_t row) override;

    // Both discs were made.
    bool ready() const { return discs[0].ok && discs[1].ok; }

    std::array<Title, 2> titles{Title(kFirstTitle), Title(kSecondTitle)};
    std::array<Runtime, 2> runtimes;
    std::array<psx::testing::DiscFixture, 2> discs;
    SavedEnv env;

private:
    std::filesystem::path assets_;
    std::array<psx::host::TitleIdentity, 2> identities_;
};

class SessionRig {
public:
    explicit SessionRig(std::uint32_t steps);
    ~SessionRig();
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // The disc was made and its executable identified; else the reason is in `probed.reason`.
    bool ready() const { return probed.status == psx::host::ProbeStatus::Available; }
    // Steps the booted session until it has a result.
    psx::host::SessionResult runToEnd();
    // Ends the session and makes a new one, not yet booted, on the same host with a fresh run
    // budget: the next boot is a fresh Game on the same disc and card file.
    void restart();
    // Ends the session and gives the rig a host with the game window's renderer, hidden unless
    // TANDREL_SHOW_WINDOW asks: the host a panel or a shown session draws with. No session follows.
    void useWindowHost();

    Catalog catalog;
    psx::testing::DiscFixture disc;
    SavedEnv env;
    psx::host::ProbedTitle probed;
    std::unique_ptr<psx::host::Host> host;
    std::unique_ptr<psx::host::GameSession> session;

private:
    std::optional<SessionKnobs> knobs_;
};

}  // namespace synthetic
