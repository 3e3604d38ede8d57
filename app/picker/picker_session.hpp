#pragma once
// One run of the title selector: a machine of its own (a Game driven by the picker runtime, for
// the pad, the present clock, the frame pacer and the debug server) and the panels, stepped frame
// by frame until a title is confirmed, the run budget is used up, the player quits or the GPU
// faults. The application's selector loop makes one per pass.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/game_session.hpp"
#include "app/picker/picker_panes.hpp"
#include "host/pacing/pane_plan.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

struct HostContext;
class PickerEntries;
class PickerLayout;
class PickerPanels;
class PickerRuntime;
class TitleCatalog;

struct PickerResult {
    enum class Outcome : std::uint8_t {
        Confirmed = 0,
        NoChoice = 1,  // the run budget or a quit ended it
        GpuFault = 2,
    };
    Outcome outcome = Outcome::NoChoice;
    // The confirmed title's fresh window session; only with Confirmed.
    std::unique_ptr<GameSession> chosen;
};

// The pad buttons the selector reads, as bits of the newly pressed buttons.
inline constexpr std::uint16_t kPickerStart = 0x0008;
inline constexpr std::uint16_t kPickerRight = 0x0020;
inline constexpr std::uint16_t kPickerLeft = 0x0080;
inline constexpr std::uint16_t kPickerCross = 0x4000;
inline constexpr std::uint16_t kPickerConfirm = kPickerStart | kPickerCross;

class PickerSession {
public:
    // Aborts with more panels than the layout places. Publishes the entries to the runtime,
    // which drops the requests left from an earlier selector.
    PickerSession(PickerRuntime& runtime, TitleCatalog& catalog, const PickerEntries& entries, HostContext& host);
    ~PickerSession();
    PickerSession(const PickerSession&) = delete;
    PickerSession& operator=(const PickerSession&) = delete;

    // Once per session. The entries are withdrawn from the runtime when it returns.
    PickerResult run();
    // One frame's input, the pad's newly pressed buttons and the runtime's requests added up:
    // the panel confirmed, or -1.
    std::int32_t stepInput(PickerLayout& layout, std::uint16_t pressed);
    // Draws every panel's last picture and logo into the window.
    void presentPanels(const PickerLayout& layout);
    // The focused panel's pictures drive the selector's presentation; the others hand none.
    void attachPaneHost(const PickerLayout& layout);

    const PickerPanels& panels() const { return *panels_; }
    // The selector's machine: none before run, nor after a confirmation.
    Game* game() { return game_.get(); }

private:
    void targetFocusedPanel();
    void withdrawEntries();
    void detachPaneHosts();

    PickerRuntime* runtime_;
    TitleCatalog* catalog_;
    const PickerEntries* entries_;
    HostContext* host_;
    std::unique_ptr<Game> game_;
    std::vector<PaneRecord> paneScratch_;
    std::unique_ptr<PickerPanels> panels_;
    std::vector<PanelView> panelViews_;
    bool presented_ = false;
    std::int32_t attachedFocus_ = -1;
};

}  // namespace psx::host
