#include "app/machine_render_scale.hpp"

#include "app/game.hpp"
#include "host/window/renderer.hpp"

namespace psx::present {

RenderScaleInputs renderScaleInputs(Core& core) {
    const Game* game = dynamic_cast<const Game*>(core.game);
    // The present sink of this build is the renderer's: the window's size once there is one.
    const host::WindowSize sink =
        game != nullptr && game->renderer != nullptr ? game->renderer->sinkSize() : host::kDefaultSinkSize;
    RenderScaleInputs inputs;
    inputs.sinkWidth = sink.width;
    inputs.sinkHeight = sink.height;
    // No title of this build has a widescreen projection, so the picture is never widened.
    inputs.widescreenActive = false;
    if (GpuPort* gpu = core.gpu()) inputs.displayWidth = static_cast<std::int32_t>(gpu->displayInfo().width);
    if (game != nullptr) inputs.ires = game->video.ires;
    return inputs;
}

RenderScale renderScale(Core& core) { return renderScale(renderScaleInputs(core)); }

}  // namespace psx::present
