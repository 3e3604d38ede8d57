#pragma once
// Whether the frame just drawn is a cut: a jump of the scene (game state or level), of the
// camera mode, or of the camera pose. No in-between frame is blended across a cut. Every title
// keeps one; a title samples only the words its layout names.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

// Where the frame's scene sample reads the game; a zero flag leaves that part unread.
struct SceneSampleLayout {
    std::uint32_t gameStateWord = 0;
    std::uint32_t levelWord = 0;
    std::uint32_t cameraWordA = 0;  // camera mode
    std::uint32_t cameraWordB = 0;  // camera sub-mode
    std::uint32_t cameraSampled = 0;
    std::uint32_t shotGameState = 0;  // the game state in which the pose is sampled
    std::uint32_t shotPosition = 0;   // three words
    std::uint32_t shotAngles = 0;     // three halfwords
    std::uint32_t shotSampled = 0;
    // In this game state, a sub-state word holding either value records the substitute state.
    std::uint32_t substitutedGameState = 0;
    std::uint32_t subStateWord = 0;
    std::uint32_t substituteState = 0;
    std::uint32_t subStateValue1 = 0;
    std::uint32_t subStateValue2 = 0;
    std::uint32_t substitutionEnabled = 0;
};

class CutLog {
public:
    explicit CutLog(const SceneSampleLayout& layout) : layout_(layout) {}

    // After the frame's draw.
    void sample(psx::Core& core);
    // Once per real frame after the sample: decides the cut and logs it on "cut".
    void dump();
    // The next dump is a cut whatever the sample says.
    void forceCut() { forceCut_ = true; }
    // After a state load: what was sampled before belongs to the machine the state replaced, so
    // the next dump has no previous sample and is a cut.
    void forget() { *this = CutLog(layout_); }
    bool lastCut() const { return lastCut_; }

private:
    struct Pose {
        std::int32_t x = 0, y = 0, z = 0;
        std::int16_t angles[3] = {};
        bool valid = false;
    };
    struct Sample {
        std::uint32_t state = 0;
        std::uint32_t level = 0;
        std::uint32_t mode = 0;
        std::uint32_t subMode = 0;
        Pose pose;
    };

    bool cameraModeCut() const;

    SceneSampleLayout layout_;
    Sample current_;
    Sample previous_;
    bool sampled_ = false;
    bool previousValid_ = false;
    bool forceCut_ = false;
    bool lastCut_ = false;
};

}  // namespace orvik
