#pragma once
// Probed catalogs for the selector's tests: titles known only by their identity, each available
// or not as the test says. None of them can boot; the selector needs none to for its choices.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "provision/exe_identity.hpp"
#include "provision/title_identity.hpp"

namespace picker_test {

struct Probe {
    const char* shortId;
    psx::host::ProbeStatus status = psx::host::ProbeStatus::Available;
    const char* reason = "";
};

class ProbedCatalog {
public:
    explicit ProbedCatalog(const std::vector<Probe>& rows) {
        ids_.reserve(rows.size());
        for (const Probe& row : rows) {
            ids_.emplace_back(row.shortId);
            serials_.push_back("SERIAL_" + ids_.back());
        }
        identities_.resize(rows.size());
        probed.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            identities_[i].displayTitle = ids_[i];
            identities_[i].serial = serials_[i];
            identities_[i].shortId = ids_[i];
            probed[i].title = &identities_[i];
            probed[i].index = i;
            probed[i].status = rows[i].status;
            probed[i].reason = rows[i].reason;
        }
    }
    ProbedCatalog(const ProbedCatalog&) = delete;
    ProbedCatalog& operator=(const ProbedCatalog&) = delete;

    std::span<const psx::host::TitleIdentity> identities() const { return identities_; }

    std::vector<psx::host::ProbedTitle> probed;

private:
    std::vector<std::string> ids_;
    std::vector<std::string> serials_;
    std::vector<psx::host::TitleIdentity> identities_;
};

}  // namespace picker_test
