#pragma once
// The two screens the application drives: the title selector and the first-run setup. Each stands
// behind the one operation the application asks of it.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "provision/title_identity.hpp"

namespace psx::host {

class GameSession;
class TitleCatalog;
struct HostContext;
struct ProbedTitle;

struct SelectorOutcome {
    enum class Kind : std::uint8_t {
        Confirmed = 0,  // a panel was confirmed; the session may still be missing
        NoChoice = 1,   // the run budget or a quit ended the selector
        GpuFault = 2,
    };
    Kind kind = Kind::NoChoice;
    // The confirmed title's new product session, owned by the caller; it refers to one of the
    // probed titles the pass was given, so it must go before they do.
    std::unique_ptr<GameSession> session;
};

// Lives for one selector loop, as the selector's own runtime does.
class TitleSelector {
public:
    virtual ~TitleSelector() = default;
    // One selector pass over the probed titles, narrowed to the filter words (none: all).
    virtual SelectorOutcome runPass(TitleCatalog& catalog, std::span<const ProbedTitle> titles,
                                    std::span<const std::string_view> filter, HostContext& context) = 0;
};

enum class SetupResult : std::uint8_t {
    Accepted = 0,      // a disc image was accepted and its path saved
    ClosedByUser = 1,
    CouldNotRun = 2,   // no window allowed, or the screen could not open
};

// Asks the player for a title's disc image when its executable could not be provisioned.
class SetupScreen {
public:
    virtual ~SetupScreen() = default;
    virtual SetupResult run(const TitleIdentity& title, bool showWindow) = 0;
};

}  // namespace psx::host
