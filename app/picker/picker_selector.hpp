#pragma once
// The application's title selector: one picker runtime for the whole selector loop, and per
// pass the entries over the probed titles and a picker session that runs on them.

#include "app/application_ports.hpp"
#include "app/picker/picker_runtime.hpp"

namespace psx::host {

class PickerSelector final : public TitleSelector {
public:
    SelectorOutcome runPass(TitleCatalog& catalog, std::span<const ProbedTitle> titles,
                            std::span<const std::string_view> filter, HostContext& context) override;

    PickerRuntime& runtime() { return runtime_; }

private:
    PickerRuntime runtime_;
};

}  // namespace psx::host
