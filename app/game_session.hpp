#pragma once
// One boot of one title on a fresh Game and the loop that steps it until it ends with a result.
// The application makes one for an explicit executable or for the title the selector confirmed;
// the selector also makes one per preview panel. The session owns its machine; the runtime, the
// catalog and the host are shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/session_ports.hpp"
#include "provision/exe_identity.hpp"

namespace psx {
class Core;
struct Game;
}  // namespace psx

namespace psx::host {

struct HostContext;
class TitleCatalog;

enum class SessionResult : std::uint8_t {
    Running = 0,
    ReturnToSelector = 1,
    RunEnded = 2,
    RunBudget = 3,
    Quit = 4,
    BootFailed = 5,  // answered by the application, never stored
    GpuFault = 6,
    StateLoadFailed = 7,  // the boot's state could not be loaded; answered by the application
};

class GameSession {
public:
    GameSession(TitleCatalog& catalog, const ProbedTitle& title, bool product, bool panel, HostContext& context);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // True once the machine is up; a refusal is logged and leaves the session unbooted.
    bool boot();
    // One product step between the field and the debug turn.
    void step();
    // Decides the result; true when one is set. The first result stays.
    bool checkEnd();

    // Aborts before boot: a session has no machine until then.
    Core& core();
    Game* game() { return machine_.get(); }
    const ProbedTitle& probedTitle() const { return *title_; }
    bool booted() const { return booted_; }
    // The boot refused because the state it was asked to load at boot could not be loaded.
    bool stateLoadFailed() const { return stateLoadFailed_; }
    bool returnRequested() const;
    SessionResult result() const { return result_; }
    std::uint64_t steps() const { return steps_; }
    bool picturePresented() const { return picturePresented_; }
    PanelPicture panelPicture() const;
    // Warns, and keeps running without it, when another session's server holds the endpoint.
    void claimDebugEndpoint();

    // The selector's controls: stored, and applied at once to a booted machine.
    void waitInPanel() { waiting_ = true; }
    // The selector confirmed this session's title: its machine may return to the selector.
    void markStartedFromSelector() { fromSelector_ = true; }
    void resumeInPanel() { waiting_ = false; }
    void setFixedSize(std::int32_t width, std::int32_t height);
    void clearFixedSize();
    void attachPaneCallbacks(Presentation::PaneCallback first, Presentation::PaneCallback second);
    // The pane host the panel's present sink hands its pictures to; the callback pair is one
    // given as two callbacks. One given before boot is applied at boot.
    void setPaneHost(PaneHost host);
    void setInputFocus(bool focus);
    void setAudioClaim(bool claimed);

private:
    void end(SessionResult result) { result_ = result; }
    std::string_view displayTitle() const;

    TitleCatalog* catalog_;
    const ProbedTitle* title_;
    bool product_;
    bool panel_;
    HostContext* context_;
    std::unique_ptr<Game> machine_;
    bool booted_ = false;
    bool stateLoadFailed_ = false;
    SessionResult result_ = SessionResult::Running;
    bool waiting_ = false;
    bool fromSelector_ = false;
    bool inputFocus_ = false;
    bool audioClaimed_ = false;
    bool fixedSizeSet_ = false;
    std::int32_t fixedWidth_ = 0;
    std::int32_t fixedHeight_ = 0;
    bool picturePresented_ = false;
    std::uint64_t steps_ = 0;
    PaneHost paneHost_;
};

}  // namespace psx::host
