// The record renderer's targets, uploads, passes, copies, read-back and download.

#include "present/render/record_renderer.hpp"

#include <SDL3/SDL_gpu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/window/device_renderer.hpp"
#include "host/window/sdl_failure.hpp"
#include "present/plan/record_plan.hpp"

namespace psx::present {

namespace {

// An op with any of these bits in its first word makes its target need a depth-stencil texture,
// and a change in them between neighbouring quads ends a run.
constexpr std::uint32_t kDepthBits = kOpDepthTested | kOpDepthMode1 | kOpDepthParity | kOpDepthMode2;
// For textures that are both rendered to and sampled. A snapshot is only filled by copies, so it
// goes without the colour target usage.
constexpr SDL_GPUTextureUsageFlags kDrawable = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;

std::uint32_t regionBytes(std::size_t bytes) {
    // Rounded up to whole 32-bit words with a floor of 16 bytes, so an empty pool still has a
    // buffer to bind: 0 gives 16 and 18 gives 20.
    return std::max<std::uint32_t>(16, static_cast<std::uint32_t>((bytes + 3) & ~std::size_t{3}));
}

host::TextureSize texelsOf(const RecordTarget& target) {
    return {.width = static_cast<std::uint32_t>(target.width * target.scale),
            .height = static_cast<std::uint32_t>(target.height * target.scale)};
}

// What the vertex shader reads: the target's size and the draw's first quad.
struct TargetBlock {
    float width = 0, height = 0;
    std::uint32_t firstQuad = 0;
    // Pads the block to a full 16 bytes; it is pushed as raw memory, so the field order is part of
    // the shader interface.
    std::uint32_t unused = 0;
};
static_assert(sizeof(TargetBlock) == 16);

// The depth bits of an op and, for a depth group, the group id its depth record holds.
struct RunKey {
    std::uint32_t bits = 0;
    std::uint32_t group = 0;
    bool operator==(const RunKey&) const = default;
};

// A depth-group op is followed directly by its depth record, whose word 7 is the group id, so such
// an op can never be the last in the list. Other ops get group 0 and compare by their bits alone.
RunKey runKeyOf(std::span<const PlanOp> ops, std::uint32_t op) {
    const std::uint32_t bits = ops[op].words[0] & kDepthBits;
    return {bits, (bits & kOpDepthMode2) != 0 ? ops[op + 1].words[7] : 0};
}

// Each side is clamped before the unsigned cast, so an inverted quad counts as nothing instead of
// wrapping to a huge area.
std::uint64_t quadArea(const PlanQuad& quad) {
    return static_cast<std::uint64_t>(std::max(quad.x1 - quad.x0, 0)) *
           static_cast<std::uint64_t>(std::max(quad.y1 - quad.y0, 0));
}

}  // namespace

// The depth format has to be settled before buildPipelines, which bakes it into the pipelines;
// drawPlan later creates the depth textures with the same format.
RecordRenderer::RecordRenderer(host::DeviceRenderer& renderer) : host_(renderer), plan_(RecordPlan::create()) {
    depthFormat_ = SDL_GPUTextureSupportsFormat(host_.device(), SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT,
                                                SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
                       ? SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT
                       : SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT;
    buildPipelines();
    targets_.reserve(kPlanTargets);
    depthPassed_.reserve(kPlanTargets);
}

// Everything is released through host_, so the device renderer must outlive this object. Of the
// targets only main_ is freed here; the textures of extra targets remain their owner's to release.
RecordRenderer::~RecordRenderer() {
    releaseTargets();
    host_.releaseTexture(outline_.fields);
    host_.releaseTexture(outline_.indices);
    for (Storage& storage : storage_) host_.releaseBuffer(storage.buffer);
    host_.releaseTransferBuffer(upload_.buffer);
    host_.releaseTransferBuffer(download_.buffer);
    for (SDL_GPUGraphicsPipeline*& pipeline : pipelines_) host_.releasePipeline(pipeline);
}

// Returns true when the main target was recreated. Its new textures have undefined contents, so
// the caller must then fill them before a plan draws on top, because the passes load what is
// there.
bool RecordRenderer::ensureScale(std::int32_t scale) {
    if (scale == scale_ && main_.live != nullptr) return false;
    releaseTargets();
    // The assignment overwrites every handle in main_, which is why the old textures are released
    // first.
    main_ = RecordTarget{.width = kVramWidth, .height = kVramHeight, .scale = scale};
    createTargetTextures(main_);
    scale_ = scale;
    return true;
}

void RecordRenderer::releaseTargets() {
    releaseTargetTextures(main_);
    host_.releaseTexture(readBack_);
    readBackWidth_ = 0;
    readBackHeight_ = 0;
}

// No depth-stencil texture is made here: drawPlan creates it when a plan first has a depth op for
// the target, so targets without depth never pay for one.
void RecordRenderer::createTargetTextures(RecordTarget& target) {
    const host::TextureSize size = texelsOf(target);
    target.live = host_.createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, kDrawable);
    target.snapshot = host_.createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    target.composed = host_.createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, kDrawable);
    target.previous = host_.createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, kDrawable);
}

void RecordRenderer::releaseTargetTextures(RecordTarget& target) {
    host_.releaseTexture(target.live);
    host_.releaseTexture(target.snapshot);
    host_.releaseTexture(target.composed);
    host_.releaseTexture(target.previous);
    host_.releaseTexture(target.depthStencil);
}

// Growing drops the old contents, which is fine because upload rewrites each buffer from its
// start. Capacity at least doubles to keep reallocations rare: from 100 bytes, a need of 120 gives
// 200 and a need of 300 gives 300.
void RecordRenderer::growStorage(Storage& storage, std::uint32_t bytes) {
    if (storage.buffer != nullptr && storage.capacity >= bytes) return;
    host_.releaseBuffer(storage.buffer);
    storage.capacity = std::max(bytes, 2 * storage.capacity);
    storage.buffer = host_.createBuffer(SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ, storage.capacity,
                                        "record storage buffer");
}

// Packs the quads of all targets, the ops, the CLUT pool and the upload pool end to end into one
// transfer buffer, then copies each region into its own storage buffer. It opens a copy pass, so
// it must run outside any other pass and before the draws that read the data.
void RecordRenderer::upload(SDL_GPUCommandBuffer* commands, const RecordPlan& plan) {
    std::size_t quadCount = 0;
    for (std::size_t t = 0; t < kPlanTargets; ++t) quadCount += plan.quads(t).size();
    const std::array<std::uint32_t, 4> sizes = {
        quadCount == 0 ? 16u : static_cast<std::uint32_t>(quadCount * sizeof(PlanQuad)),
        regionBytes(plan.ops().size_bytes()), regionBytes(plan.clutPool().size_bytes()),
        regionBytes(plan.uploadPool().size_bytes())};
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < storage_.size(); ++i) {
        growStorage(storage_[i], sizes[i]);
        total += sizes[i];
    }
    if (upload_.buffer == nullptr || upload_.capacity < total) {
        host_.releaseTransferBuffer(upload_.buffer);
        upload_.capacity = std::max(total, 2 * upload_.capacity);
        upload_.buffer = host_.createTransferBuffer(host::TransferUsage::Upload, upload_.capacity);
    }
    // Mapping with cycling gives fresh memory when an earlier submission still reads the buffer,
    // so its data is not overwritten.
    auto* mapped = static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(host_.device(), upload_.buffer, true));
    if (mapped == nullptr) host::exit_on_sdl_failure("record upload map");
    std::uint8_t* at = mapped;
    for (std::size_t t = 0; t < kPlanTargets; ++t) {
        // Quads are packed without gaps in target order; combinedBase in drawPlan counts them the
        // same way, and the two must agree.
        const std::span<const PlanQuad> quads = plan.quads(t);
        if (!quads.empty()) std::memcpy(at, quads.data(), quads.size_bytes());
        at += quads.size_bytes();
    }
    // Restarts from the region size, because an empty quad list still occupies 16 bytes.
    at = mapped + sizes[0];
    const std::span<const std::byte> pools[] = {std::as_bytes(plan.ops()), std::as_bytes(plan.clutPool()),
                                                   std::as_bytes(plan.uploadPool())};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!pools[i].empty()) std::memcpy(at, pools[i].data(), pools[i].size());
        at += sizes[i + 1];
    }
    SDL_UnmapGPUTransferBuffer(host_.device(), upload_.buffer);

    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < storage_.size(); ++i) {
        const SDL_GPUTransferBufferLocation source{.transfer_buffer = upload_.buffer, .offset = offset};
        const SDL_GPUBufferRegion destination{.buffer = storage_[i].buffer, .offset = 0, .size = sizes[i]};
        // Cycling lets draws recorded earlier, even in the same command buffer, keep the data of
        // their own plan.
        SDL_UploadToGPUBuffer(pass, &source, &destination, true);
        offset += sizes[i];
    }
    SDL_EndGPUCopyPass(pass);
    counters_.uploadBytes += total;
}

// Draws a plan batch by batch into live, or into composed when over is set. A texture cannot be
// sampled while it is rendered to, so the shader reads the snapshot, and after each batch the
// changed rectangles are copied there for the next one. With over set those copies come from
// composed, so the snapshot may then differ from live. Plan target 0 is main_, and the extras
// follow in the order given.
void RecordRenderer::drawPlan(SDL_GPUCommandBuffer* commands, const RecordPlan& plan, bool over,
                              std::span<RecordTarget* const> extras) {
    targets_.clear();
    targets_.push_back(&main_);
    targets_.insert(targets_.end(), extras.begin(), extras.end());
    if (targets_.size() > kPlanTargets) {
        std::fputs("record renderer: a plan has at most two extra targets\n", stderr);
        std::abort();
    }
    const std::span<const PlanBatch> batches = plan.batches();
    const ReadBackRequest& readBack = plan.readBack();
    // A plan without batches has nothing to upload, but it may still request a read-back before
    // batch 0.
    if (batches.empty()) {
        if (readBack.present && readBack.batch == 0) captureReadBack(commands, plan);
        return;
    }
    upload(commands, plan);

    const std::span<const PlanOp> ops = plan.ops();
    std::array<bool, kPlanTargets> needsDepth{};
    std::array<std::uint32_t, kPlanTargets> combinedBase{};
    // Reset for every plan, so the first depth pass on each target clears depth and stencil and
    // the later batches of that plan load them.
    depthPassed_.assign(targets_.size(), 0);
    std::uint32_t base = 0;
    for (std::size_t t = 0; t < kPlanTargets; ++t) {
        const std::span<const PlanQuad> quads = plan.quads(t);
        // The index of the target's first quad in the shared buffer: with 10, 4 and 0 quads the
        // bases are 0, 10 and 14.
        combinedBase[t] = base;
        base += static_cast<std::uint32_t>(quads.size());
        if (quads.empty()) continue;
        if (t >= targets_.size()) {
            std::fputs("record renderer: a plan draws into a target it was not given\n", stderr);
            std::abort();
        }
        // Decided over the whole plan, not per batch, so every pass on this target attaches the
        // depth texture and later batches test against depth left by earlier ones.
        needsDepth[t] = std::ranges::any_of(quads, [&](const PlanQuad& q) { return (ops[q.op].words[0] & kDepthBits) != 0; });
        RecordTarget& target = *targets_[t];
        if (needsDepth[t] && target.depthStencil == nullptr)
            target.depthStencil =
                host_.createTexture(texelsOf(target), depthFormat_, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET);
    }

    for (std::size_t b = 0; b < batches.size(); ++b) {
        // The read-back for batch b is taken before b is drawn and so holds the result of batches
        // 0 to b - 1. An index equal to the batch count means after the last one, which the check
        // below the loop handles.
        if (readBack.present && readBack.batch == b) captureReadBack(commands, plan);
        for (std::size_t t = 0; t < targets_.size(); ++t) {
            const PlanBatchRange& range = batches[b].targets[t];
            if (range.first < range.end)
                drawTargetBatch(commands, plan, t, *targets_[t], over, range.first, range.end, combinedBase[t],
                                needsDepth[t]);
        }
        // The batch's dirty rectangles of every target, in one copy pass.
        SDL_GPUCopyPass* copies = nullptr;
        // Runs only after every target has been drawn, so all passes of one batch sample
        // main_.snapshot as it stood before the batch. The copy pass is opened on the first
        // non-empty rectangle, and a batch that changed nothing opens none.
        for (std::size_t t = 0; t < targets_.size(); ++t) {
            const PlanBatchRange& range = batches[b].targets[t];
            if (range.x0 >= range.x1 || range.y0 >= range.y1) continue;
            if (copies == nullptr) copies = SDL_BeginGPUCopyPass(commands);
            RecordTarget& target = *targets_[t];
            copyInPass(copies, over ? target.composed : target.live, range.x0, range.y0, range.x1, range.y1,
                       target.snapshot, range.x0, range.y0, target.scale);
        }
        if (copies != nullptr) SDL_EndGPUCopyPass(copies);
    }
    if (readBack.present && readBack.batch == batches.size()) captureReadBack(commands, plan);
}

void RecordRenderer::fragmentParams(const RecordTarget& target, std::int32_t planScale,
                                    std::array<std::int32_t, 48>& params) const {
    // The indices are the layout the fragment shaders read, 48 integers in groups of four. Entries
    // of an absent UI scale or outline atlas stay zero. Font k takes two groups: for k = 2 its
    // place is at 24 to 26 and its size at 40 and 41.
    params = {};
    params[0] = target.scale;
    params[1] = target.originX;
    params[2] = target.originY;
    params[3] = planScale;
    if (target.uiScale > 0) {
        params[4] = target.uiScale;
        params[5] = target.uiX;
        params[6] = target.uiY;
    }
    if (outline_.fields != nullptr && outline_.indices != nullptr) {
        params[8] = outline_.fieldScale;
        for (std::size_t k = 0; k < 4; ++k) {
            const OutlineFontPlace& font = outline_.fonts[k];
            params[12 + k] = outline_.faces[k];
            params[16 + 4 * k] = font.x;
            params[17 + 4 * k] = font.y;
            params[18 + 4 * k] = font.rowOffset;
            params[32 + 4 * k] = font.width;
            params[33 + 4 * k] = font.height;
        }
    }
}

void RecordRenderer::drawTargetBatch(SDL_GPUCommandBuffer* commands, const RecordPlan& plan, std::size_t index,
                                     RecordTarget& target, bool over, std::uint32_t first, std::uint32_t end,
                                     std::uint32_t combinedBase, bool depth) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = over ? target.composed : target.live;
    // Loading keeps the picture already in the target, since a batch usually covers only part of
    // it.
    colour.load_op = SDL_GPU_LOADOP_LOAD;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depthTarget{};
    if (depth) {
        const bool clear = depthPassed_[index] == 0;
        depthPassed_[index] = 1;
        depthTarget.texture = target.depthStencil;
        depthTarget.clear_depth = 1.0f;
        depthTarget.clear_stencil = 0;
        depthTarget.load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
        depthTarget.stencil_load_op = depthTarget.load_op;
        depthTarget.store_op = SDL_GPU_STOREOP_STORE;
        depthTarget.stencil_store_op = SDL_GPU_STOREOP_STORE;
    }
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, depth ? &depthTarget : nullptr);
    // A pipeline must match the attachments of its pass, hence two plain variants. In a depth pass
    // each run binds its own pipeline over this one.
    const RecordPipeline opening = depth ? RecordPipeline::Plain : RecordPipeline::PlainNoDepth;
    SDL_BindGPUGraphicsPipeline(pass, pipelines_[static_cast<std::size_t>(opening)]);
    std::array<std::int32_t, 48> params;
    fragmentParams(target, plan.scale(), params);
    SDL_PushGPUFragmentUniformData(commands, 0, params.data(), sizeof(params));
    SDL_BindGPUVertexStorageBuffers(pass, 0, &storage_[0].buffer, 1);
    // Every sampler slot the shader declares must be bound, so a texture that does not exist yet
    // is replaced by the main snapshot.
    const auto orMain = [&](SDL_GPUTexture* texture) { return texture != nullptr ? texture : main_.snapshot; };
    const SDL_GPUTextureSamplerBinding samplers[] = {
        {orMain(target.snapshot), host_.nearestSampler()},
        {main_.snapshot, host_.nearestSampler()},
        {orMain(readBack_), host_.nearestSampler()},
        {orMain(outline_.fields), host_.linearSampler()},
        {orMain(outline_.indices), host_.nearestSampler()},
    };
    SDL_BindGPUFragmentSamplers(pass, 0, samplers, 5);
    // Ops, CLUT pool and upload pool, in the order upload filled them; storage buffer 0 holds the
    // quads and goes to the vertex stage.
    SDL_GPUBuffer* const fragmentStorage[] = {storage_[1].buffer, storage_[2].buffer, storage_[3].buffer};
    SDL_BindGPUFragmentStorageBuffers(pass, 0, fragmentStorage, 3);
    ++counters_.passes;
    ++counters_.binds;

    const std::span<const PlanQuad> quads = plan.quads(index);
    const PassContext context{.commands = commands,
                              .pass = pass,
                              .width = static_cast<float>(target.width * target.scale),
                              .height = static_cast<float>(target.height * target.scale)};
    if (!depth) {
        drawRun(context, quads.subspan(first, end - first), combinedBase + first, RecordPipeline::PlainNoDepth, false);
    } else {
        const std::span<const PlanOp> ops = plan.ops();
        std::uint32_t at = first;
        while (at < end) {
            // Only neighbouring quads with equal keys are joined, which keeps the drawing order:
            // keys A A B A make three runs, not two.
            const RunKey key = runKeyOf(ops, quads[at].op);
            std::uint32_t runEnd = at + 1;
            while (runEnd < end && runKeyOf(ops, quads[runEnd].op) == key) ++runEnd;
            const std::span<const PlanQuad> run = quads.subspan(at, runEnd - at);
            const std::uint32_t combined = combinedBase + at;
            if ((key.bits & kOpDepthMode2) != 0) {
                // The top bit is the mark and the low seven bits the group id, so group 5 uses
                // 0x85.
                SDL_SetGPUStencilReference(pass, static_cast<std::uint8_t>(0x80 | (key.group & 0x7F)));
                // The order matters. GroupOuter paints and marks pixels of other groups that pass
                // the depth test, and GroupOwn those this group already holds, whatever their
                // depth. GroupDepth then writes depth and the group id at marked pixels, and
                // GroupClear removes the marks so the next run starts without them. Depth waits
                // until both colour draws are done, so the run's own quads do not hide each other.
                for (RecordPipeline p : {RecordPipeline::GroupOuter, RecordPipeline::GroupOwn, RecordPipeline::GroupDepth,
                                         RecordPipeline::GroupClear})
                    drawRun(context, run, combined, p, true);
            } else if ((key.bits & kOpDepthMode1) != 0) {
                // Paints regardless of the stored depth, records its own, and zeroes the stencil,
                // so no group holds these pixels any longer.
                drawRun(context, run, combined, RecordPipeline::DepthWrite, true);
            } else if ((key.bits & kOpDepthTested) != 0) {
                // Set for each such run, since a group run leaves its own reference behind. The
                // first draw paints and marks the pixels that pass the depth test; the second
                // writes depth only at marked pixels and zeroes their stencil.
                SDL_SetGPUStencilReference(pass, 0x80);
                drawRun(context, run, combined, RecordPipeline::TestedMark, true);
                drawRun(context, run, combined, RecordPipeline::TestedDepthWrite, true);
            } else {
                // Leaves depth and stencil untouched, so later tested quads do not notice what was
                // painted here.
                drawRun(context, run, combined, RecordPipeline::Plain, true);
            }
            at = runEnd;
        }
    }
    SDL_EndGPURenderPass(pass);
}

// There is no vertex buffer: the vertex shader fetches quads from storage, starting at firstQuad,
// with six vertices each. A run of 3 quads issues 18 vertices and counts 6 triangles. With bind
// false the caller must already have bound the pipeline.
void RecordRenderer::drawRun(const PassContext& context, std::span<const PlanQuad> quads,
                             std::uint32_t combinedFirst, RecordPipeline pipeline, bool bind) {
    if (bind) {
        SDL_BindGPUGraphicsPipeline(context.pass, pipelines_[static_cast<std::size_t>(pipeline)]);
        ++counters_.binds;
    }
    const TargetBlock block{.width = context.width, .height = context.height, .firstQuad = combinedFirst};
    SDL_PushGPUVertexUniformData(context.commands, 0, &block, sizeof(block));
    SDL_DrawGPUPrimitives(context.pass, static_cast<std::uint32_t>(6 * quads.size()), 1, 0, 0);
    ++counters_.draws;
    counters_.triangles += 2 * quads.size();
    // Adds full quad areas for every draw, so overlaps count again and a depth-group run counts
    // four times.
    if (countPixels_)
        for (const PlanQuad& quad : quads) counters_.pixels += quadArea(quad);
}

void RecordRenderer::captureReadBack(SDL_GPUCommandBuffer* commands, const RecordPlan& plan) {
    const ReadBackRequest& request = plan.readBack();
    if (request.target >= targets_.size()) return;
    const RecordTarget& target = *targets_[request.target];
    const std::int32_t width = (request.x1 - request.x0) * target.scale;
    const std::int32_t height = (request.y1 - request.y0) * target.scale;
    if (width <= 0 || height <= 0) return;
    // The texture is kept at exactly the requested size, so the captured region starts at its
    // origin and fills it.
    if (readBack_ == nullptr || readBackWidth_ != width || readBackHeight_ != height) {
        host_.releaseTexture(readBack_);
        readBack_ = host_.createTexture(
            {.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height)},
            SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
        readBackWidth_ = width;
        readBackHeight_ = height;
    }
    // Request coordinates include the target's origin, which is subtracted here: with origin 100
    // and scale 2, columns 110 to 150 become 10 to 50 and copy 80 texels from texel 20.
    copyRegion(commands, target.live, request.x0 - target.originX, request.y0 - target.originY,
               request.x1 - target.originX, request.y1 - target.originY, readBack_, 0, 0, target.scale);
}

// Opens a copy pass of its own, so it cannot be called inside another pass; an empty rectangle
// records nothing.
void RecordRenderer::copyRegion(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* source, std::int32_t x0,
                                std::int32_t y0, std::int32_t x1, std::int32_t y1, SDL_GPUTexture* destination,
                                std::int32_t x, std::int32_t y, std::int32_t scale) {
    if (x0 >= x1 || y0 >= y1) return;
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    copyInPass(pass, source, x0, y0, x1, y1, destination, x, y, scale);
    SDL_EndGPUCopyPass(pass);
}

// Positions are unscaled and one scale serves both textures, so the two must share it: columns 4
// to 12 at scale 3 copy 24 texels from texel 12. The rectangle is not checked here; callers rule
// out empty ones.
void RecordRenderer::copyInPass(SDL_GPUCopyPass* pass, SDL_GPUTexture* source, std::int32_t x0, std::int32_t y0,
                                std::int32_t x1, std::int32_t y1, SDL_GPUTexture* destination, std::int32_t x,
                                std::int32_t y, std::int32_t scale) {
    const auto width = static_cast<std::uint32_t>((x1 - x0) * scale);
    const auto height = static_cast<std::uint32_t>((y1 - y0) * scale);
    SDL_GPUTextureLocation from{};
    from.texture = source;
    from.x = static_cast<std::uint32_t>(x0 * scale);
    from.y = static_cast<std::uint32_t>(y0 * scale);
    SDL_GPUTextureLocation to{};
    to.texture = destination;
    to.x = static_cast<std::uint32_t>(x * scale);
    to.y = static_cast<std::uint32_t>(y * scale);
    // Cycling stays off because the destination must keep its texels outside the rectangle.
    SDL_CopyGPUTextureToTexture(pass, &from, &to, width, height, 1, false);
    ++counters_.copies;
    counters_.copyPixels += std::uint64_t{width} * height;
}

// The faces are taken on every call, as they can change while the atlas does not. The textures are
// rebuilt only for a new generation, and a null atlas keeps the ones already held.
void RecordRenderer::setOutlineAtlas(const OutlineAtlasView* atlas, const std::array<std::uint16_t, 4>& faces) {
    outline_.faces = faces;
    if (atlas == nullptr || (outline_.held && atlas->generation == outline_.generation)) return;
    host_.releaseTexture(outline_.fields);
    host_.releaseTexture(outline_.indices);
    outline_.fields = host_.createTextureWithPixels({atlas->fieldsWidth, atlas->fieldsHeight}, atlas->fields);
    // Two texels per index column, hence the doubled width.
    outline_.indices = host_.createTextureWithPixels({2 * atlas->indexWidth, atlas->indexHeight}, atlas->indices);
    outline_.generation = atlas->generation;
    outline_.held = true;
    outline_.fieldScale = atlas->fieldScale;
    outline_.fonts = atlas->fonts;
}

// Returns the presented rectangle as tightly packed rows of 16-bit pixels, the layout
// recordPictureRgb expects. The result is empty when there is no texture, the rectangle is empty
// or the download fails, so callers must check for that.
std::vector<std::uint16_t> RecordRenderer::downloadSource(const PresentSource& source) {
    const VramRect& r = source.presented;
    if (source.texture == nullptr || r.x1 <= r.x0 || r.y1 <= r.y0) return {};
    const std::int32_t s = std::max(source.scale, 1);
    const auto width = static_cast<std::uint32_t>((r.x1 - r.x0) * s);
    const auto height = static_cast<std::uint32_t>((r.y1 - r.y0) * s);
    // Two bytes a texel: 320 by 240 at scale 2 is 640 * 480 * 2 = 614400 bytes.
    const std::uint32_t bytes = width * height * 2;
    if (download_.buffer == nullptr || download_.capacity < bytes) {
        host_.releaseTransferBuffer(download_.buffer);
        download_.capacity = std::max(bytes, 2 * download_.capacity);
        download_.buffer = host_.createTransferBuffer(host::TransferUsage::Download, download_.capacity);
    }
    const host::MappedDownload mapped =
        host_.downloadTexture(source.texture, static_cast<std::uint32_t>(r.x0 * s), static_cast<std::uint32_t>(r.y0 * s),
                              width, height, download_.buffer, "record download");
    if (!mapped) return {};
    std::vector<std::uint16_t> pixels(std::size_t{width} * height);
    std::memcpy(pixels.data(), mapped.bytes(), bytes);
    return pixels;
}

}  // namespace psx::present
