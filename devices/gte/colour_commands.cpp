// Lighting, depth cueing and colour interpolation.

#include "devices/gte/commands.hpp"

namespace psx::gte::command {

namespace {

// The light intensities through the light colours, over the background colour.
void colourOverBackground(Step& step) {
    // The intensities must already be in IR1-3: lightVertex has just put them there, while cc and
    // cdp rely on what was loaded before the command.
    const Vec3 background = step.vector(VectorBase::Background);
    step.matrixCore(step.matrix(MatrixBase::LightColour), step.irVector(), &background, false);
}

// The light step every normal-colour command starts with: the vertex's normal through the light
// matrix, then the colour step.
void lightVertex(Step& step, int n) {
    step.matrixCore(step.matrix(MatrixBase::Light), step.vertex(n), nullptr, false);
    colourOverBackground(step);
}

// p = C × 16 × IRi: the light intensities applied to the colour of RGBC.
Vec3 litColour(Step& step) {
    // The factor 16 brings the product to the scale depthCueColour uses: a channel of 128 with IR
    // at 4096 gives 128 × 16 × 4096 = 8388608, which is also 128 × 65536.
    return {step.rgbc(0) * 16 * step.ir(1), step.rgbc(1) * 16 * step.ir(2), step.rgbc(2) * 16 * step.ir(3)};
}

void depthCueLit(Step& step) { step.interpolate(litColour(step)); }

void colourLit(Step& step) {
    // All three products are taken before saturateIrFromMac replaces the IR values they are made
    // from.
    const Vec3 lit = litColour(step);
    for (int i = 0; i < 3; ++i) step.setMac(i + 1, Step::wrap32(lit[i]) >> step.sh());
    step.saturateIrFromMac();
    step.pushColour();
}

void depthCueColour(Step& step, std::uint32_t colour) {
    // Channel 0 is the low byte, so 0x00804020 gives 0x200000, 0x400000 and 0x800000.
    const auto channel = [colour](int i) { return static_cast<std::int64_t>((colour >> (8 * i)) & 0xFF) * 65536; };
    step.interpolate({channel(0), channel(1), channel(2)});
}

template <void (*Finish)(Step&)>
void lightAndFinish(Step& step, int n) {
    lightVertex(step, n);
    Finish(step);
}

// Wraps the member function in the plain signature Finish needs; the lit IR values go out without
// being multiplied by RGBC.
void pushOnly(Step& step) { step.pushColour(); }

}  // namespace

void dpcs(Step& step, std::uint32_t) { depthCueColour(step, step.data(6)); }

void dpct(Step& step, std::uint32_t) {
    // Register 20 is the oldest colour FIFO entry. Each result pushed moves the next colour into
    // it, so reading the same register three times yields three colours.
    for (int n = 0; n < 3; ++n) depthCueColour(step, step.data(20));
}

void intpl(Step& step, std::uint32_t) {
    const Vec3 far = step.vector(VectorBase::FarColour);
    std::int64_t toward[3];
    for (int i = 0; i < 3; ++i) {
        const std::int64_t t = step.accumulate(i + 1, far[i] * 4096 - step.ir(i + 1) * 4096, true);
        step.setMac(i + 1, t >> step.sh());
        // The saturated differences wait here because the second loop still needs the original
        // IR1-3.
        toward[i] = step.saturateIr(i + 1, step.mac(i + 1), false);
    }
    const std::int64_t ir0 = step.ir(0);
    // With a shift of 12, IR 1000, far colour 2000 and IR0 2048, the first loop gives 1000 and
    // this one (4096000 + 2048000) >> 12 = 1500, halfway.
    for (int i = 0; i < 3; ++i) step.setMac(i + 1, Step::wrap32(step.ir(i + 1) * 4096 + ir0 * toward[i]) >> step.sh());
    step.saturateIrFromMac();
    step.pushColour();
}

void ncds(Step& step, std::uint32_t) { lightAndFinish<depthCueLit>(step, 0); }
void ncdt(Step& step, std::uint32_t) {
    for (int n = 0; n < 3; ++n) lightAndFinish<depthCueLit>(step, n);
}
void cdp(Step& step, std::uint32_t) {
    colourOverBackground(step);
    depthCueLit(step);
}
void dcpl(Step& step, std::uint32_t) { depthCueLit(step); }

void nccs(Step& step, std::uint32_t) { lightAndFinish<colourLit>(step, 0); }
void ncct(Step& step, std::uint32_t) {
    for (int n = 0; n < 3; ++n) lightAndFinish<colourLit>(step, n);
}
void cc(Step& step, std::uint32_t) {
    colourOverBackground(step);
    colourLit(step);
}

void ncs(Step& step, std::uint32_t) { lightAndFinish<pushOnly>(step, 0); }
void nct(Step& step, std::uint32_t) {
    for (int n = 0; n < 3; ++n) lightAndFinish<pushOnly>(step, n);
}

void gpf(Step& step, std::uint32_t) {
    const std::int64_t ir0 = step.ir(0);
    for (int i = 1; i <= 3; ++i) step.setMac(i, Step::wrap32(ir0 * step.ir(i)) >> step.sh());
    step.saturateIrFromMac();
    step.pushColour();
}

void gpl(Step& step, std::uint32_t) {
    const std::int64_t ir0 = step.ir(0);
    for (int i = 1; i <= 3; ++i) {
        // Brings the old MAC back to the scale of the products before adding: with a shift of 12,
        // MAC 100, IR0 4096 and IR 50, (409600 + 204800) >> 12 = 150. The shift is done unsigned
        // because MAC may be negative.
        const auto previous = static_cast<std::int64_t>(static_cast<std::uint64_t>(step.mac(i)) << step.sh());
        step.setMac(i, step.accumulate(i, previous + ir0 * step.ir(i), true) >> step.sh());
    }
    step.saturateIrFromMac();
    step.pushColour();
}

}  // namespace psx::gte::command
