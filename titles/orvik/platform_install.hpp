#pragma once
// A title's stock-library services, installed on each machine from the title's layout: the VSync
// frame boundary, the libetc helpers beside VSync, the GTE library's set-up entries and the CD
// library. The CD library model is configured once from the layout and owned with the runtime.

#include <memory>

#include "hle/cd/stock_libcd.hpp"
#include "titles/orvik/platform_layout.hpp"

namespace psx::game {
class TitleMachine;
}

namespace orvik {

class PlatformInstall {
public:
    explicit PlatformInstall(const PlatformLayout& layout);

    void vsyncBoundary(psx::game::TitleMachine& machine) const;
    void vsyncServices(psx::game::TitleMachine& machine) const;
    void gteServices(psx::game::TitleMachine& machine) const;
    void cdLibrary(psx::game::TitleMachine& machine);

    const PlatformLayout& layout() const { return *layout_; }

private:
    const PlatformLayout* layout_;
    std::unique_ptr<psx::cd::StockLibcd> cd_;
};

}  // namespace orvik
