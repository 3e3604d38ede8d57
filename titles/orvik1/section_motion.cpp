/*
 * Provides a stateless section motion with neutral answers.
 */
#include "titles/orvik1/section_motion.hpp"

namespace orvik1 {

namespace {

class NoSectionMotion final : public SectionMotion {
public:
    FadeLevel screenFade(psx::Core&, std::optional<float>) override { return {}; }
    FadeLevel exitFade(std::optional<float>) override { return {}; }
    void sarvenShrink(psx::Core&, psx::game::GuestRedraw&, std::optional<float>) override {}
};

}  // namespace

SectionMotion& noSectionMotion() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static NoSectionMotion none;
    return none;
}

}  // namespace orvik1
