/*
 * Turns a device snapshot's draw flags into the record's form: nonzero becomes true, while the
 * shown field is passed on as it stands.
 */
#include "present/record/draw_state.hpp"

namespace psx::present {

DrawFlags drawFlagsOf(const gpu::DeviceSnapshot& snapshot) {
    return DrawFlags{.texDisable = snapshot.texDisable != 0,
                     .texDisableAllowChange = snapshot.texDisableAllowChange != 0,
                     .flipX = snapshot.flipX != 0,
                     .flipY = snapshot.flipY != 0,
                     .drawToDisplay = snapshot.dfe != 0,
                     .shownField = snapshot.shownField};
}

}  // namespace psx::present
