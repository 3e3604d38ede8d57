#pragma once
// Draws record plans on the host GPU into scaled copies of the 1024 x 512 VRAM: the targets and
// their textures, the nine pipelines, the storage buffers a plan is uploaded into, the render
// passes of a plan with their depth and stencil protocol, texture copies, the read-back capture
// and the download of a picture. Every GPU object goes through the host renderer, which
// outlives this one. Main thread only.

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "present/plan/plan_formats.hpp"
#include "present/render/outline_atlas_view.hpp"
#include "present/render/present_source.hpp"
#include "present/render/record_target.hpp"

namespace psx::host {
class DeviceRenderer;
}

namespace psx::present {

class RecordPlan;

// What one composition did on the GPU.
struct RecordCounters {
    std::uint64_t draws = 0;
    std::uint64_t binds = 0;
    std::uint64_t passes = 0;
    std::uint64_t copies = 0;
    std::uint64_t triangles = 0;
    std::uint64_t pixels = 0;  // only while pixel counting is on
    std::uint64_t copyPixels = 0;
    std::uint64_t uploadBytes = 0;
    bool operator==(const RecordCounters&) const = default;
};

// The pipelines, by the depth protocol they serve.
enum class RecordPipeline : std::uint8_t {
    PlainNoDepth = 0,
    Plain,
    TestedMark,
    TestedDepthWrite,
    DepthWrite,
    GroupOuter,
    GroupOwn,
    GroupDepth,
    GroupClear,
};
inline constexpr std::size_t kRecordPipelines = 9;

inline constexpr std::int32_t kVramWidth = 1024;
inline constexpr std::int32_t kVramHeight = 512;

class RecordRenderer {
public:
    explicit RecordRenderer(host::DeviceRenderer& renderer);
    ~RecordRenderer();
    RecordRenderer(const RecordRenderer&) = delete;
    RecordRenderer& operator=(const RecordRenderer&) = delete;

    // Returns whether the main target was (re)built: then nothing of the old picture is left.
    bool ensureScale(std::int32_t scale);
    // The main target's textures, the read-back texture; the extra targets are their owner's.
    void releaseTargets();

    // Uploads the plan and records its passes into the render texture of every target: `live`,
    // or `composed` when `over`. Target 0 is the main one, target i + 1 is extras[i].
    void drawPlan(SDL_GPUCommandBuffer* commands, const RecordPlan& plan, bool over,
                  std::span<RecordTarget* const> extras = {});
    // One copy pass copying the native rectangle [x0, x1) x [y0, y1) of source to (x, y) of
    // destination at the given scale; nothing for an empty rectangle.
    void copyRegion(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* source, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1, SDL_GPUTexture* destination, std::int32_t x, std::int32_t y,
                    std::int32_t scale);
    // Keeps the glyph-outline inputs of the shaders current; null keeps the last atlas.
    void setOutlineAtlas(const OutlineAtlasView* atlas, const std::array<std::uint16_t, 4>& faces);
    // The source's presented rectangle read back row by row; empty without a texture, for an empty
    // rectangle or when the download fails.
    std::vector<std::uint16_t> downloadSource(const PresentSource& source);

    // The four textures of a target of the given size and scale (the depth texture comes with
    // the first pass that needs it), and their release.
    void createTargetTextures(RecordTarget& target);
    void releaseTargetTextures(RecordTarget& target);

    RecordTarget& mainTarget() { return main_; }
    const RecordTarget& mainTarget() const { return main_; }
    std::int32_t scale() const { return scale_; }
    SDL_GPUTextureFormat depthFormat() const { return depthFormat_; }
    SDL_GPUTexture* readBackTexture() const { return readBack_; }
    host::DeviceRenderer& host() { return host_; }
    // The plan object the composition builds its plans in.
    RecordPlan& plan() { return *plan_; }

    const RecordCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }
    void setPixelCounting(bool on) { countPixels_ = on; }

private:
    struct Storage {
        SDL_GPUBuffer* buffer = nullptr;
        std::uint32_t capacity = 0;
    };
    struct Transfer {
        SDL_GPUTransferBuffer* buffer = nullptr;
        std::uint32_t capacity = 0;
    };
    struct Outline {
        SDL_GPUTexture* fields = nullptr;
        SDL_GPUTexture* indices = nullptr;
        std::uint64_t generation = 0;
        bool held = false;
        std::int32_t fieldScale = 0;
        std::array<OutlineFontPlace, 4> fonts{};
        std::array<std::uint16_t, 4> faces{};
    };

    void buildPipelines();
    void upload(SDL_GPUCommandBuffer* commands, const RecordPlan& plan);
    void growStorage(Storage& storage, std::uint32_t bytes);
    // One copy of a non-empty native rectangle inside an open copy pass.
    void copyInPass(SDL_GPUCopyPass* pass, SDL_GPUTexture* source, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, SDL_GPUTexture* destination, std::int32_t x, std::int32_t y, std::int32_t scale);
    void captureReadBack(SDL_GPUCommandBuffer* commands, const RecordPlan& plan);
    void drawTargetBatch(SDL_GPUCommandBuffer* commands, const RecordPlan& plan, std::size_t index,
                         RecordTarget& target, bool over, std::uint32_t first, std::uint32_t end,
                         std::uint32_t combinedBase, bool depth);
    struct PassContext {
        SDL_GPUCommandBuffer* commands = nullptr;
        SDL_GPURenderPass* pass = nullptr;
        float width = 0, height = 0;  // the target's texels
    };
    void drawRun(const PassContext& context, std::span<const PlanQuad> quads, std::uint32_t combinedFirst,
                 RecordPipeline pipeline, bool bind);
    void fragmentParams(const RecordTarget& target, std::int32_t planScale,
                        std::array<std::int32_t, 48>& params) const;

    host::DeviceRenderer& host_;
    std::array<SDL_GPUGraphicsPipeline*, kRecordPipelines> pipelines_{};
    SDL_GPUTextureFormat depthFormat_ = SDL_GPU_TEXTUREFORMAT_INVALID;
    std::unique_ptr<RecordPlan> plan_;
    RecordTarget main_;
    std::int32_t scale_ = 1;
    std::vector<RecordTarget*> targets_;  // main, then the extra targets of the plan being drawn
    std::vector<std::uint8_t> depthPassed_;  // per target of the plan: cleared depth already
    std::array<Storage, 4> storage_{};       // quads, ops, CLUTs, pixels
    Transfer upload_;
    Transfer download_;
    SDL_GPUTexture* readBack_ = nullptr;
    std::int32_t readBackWidth_ = 0, readBackHeight_ = 0;  // texels
    Outline outline_;
    RecordCounters counters_;
    bool countPixels_ = false;
};

}  // namespace psx::present
