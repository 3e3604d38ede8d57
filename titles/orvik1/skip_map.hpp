#pragma once
// A map of where Start presses arrive: at every display field the clock delivers, the game's state
// words and whether Start went down, logged on "skipmap" whenever they change. Fields seen while
// the native boot runs count as boot fields, the others as stage fields. It changes nothing in
// the guest.

#include <cstdint>

#include "titles/runtime/field_observer.hpp"

namespace orvik1 {

class SkipMap final : public orvik::FieldObserver {
public:
    // Twice without a disarm aborts.
    void armBootObservation();
    void disarmBootObservation() { armed_ = false; }
    void fieldDelivered(psx::Core& core, bool startPressed) override;

    bool armed() const { return armed_; }
    std::uint32_t fields() const { return fields_; }
    std::uint32_t bootFields() const { return bootFields_; }
    std::uint32_t stageFields() const { return stageFields_; }
    std::uint32_t startEdges() const { return startEdges_; }

private:
    static constexpr std::uint32_t kUnseen = 0xFFFFFFFF;
    // Game state, load stage, title mode, title state, title sub-state.
    struct Words {
        std::uint32_t gameState = kUnseen;
        std::uint32_t loadStage = kUnseen;
        std::uint32_t titleMode = kUnseen;
        std::uint32_t titleState = kUnseen;
        std::uint32_t titleSubState = kUnseen;
        bool operator==(const Words&) const = default;
    };

    bool armed_ = false;
    std::uint32_t fields_ = 0;
    std::uint32_t bootFields_ = 0;
    std::uint32_t stageFields_ = 0;
    std::uint32_t startEdges_ = 0;
    std::uint64_t cardOutsideRam_ = 0;
    Words previous_;
    bool previousBoot_ = false;
};

}  // namespace orvik1
