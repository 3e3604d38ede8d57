/*
 * Builds a CD library model from a title's layout at construction, and later installs it and the
 * VSync and GTE services on whichever machine is passed in. The layout is held by pointer, so it
 * must outlive this object. The CD addresses are copied once, so later changes to the layout's CD
 * part do not reach the model, and one model instance serves every machine it is installed on.
 */
#include "titles/orvik/platform_install.hpp"

#include "hle/platform_services.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik {

namespace {

std::unique_ptr<psx::cd::StockLibcd> makeLibrary(const CdLibraryLayout& layout) {
    std::unique_ptr<psx::cd::StockLibcd> library;
    if (layout.variant == CdVariant::GuestInterrupt) library = std::make_unique<psx::cd::GuestInterruptLibcd>();
    else library = std::make_unique<psx::cd::StockLibcd>();
    // Both variants get the full set of fields, so the interrupt settings are copied for a stock
    // library too.
    library->readEntry = layout.read;
    library->readSyncEntry = layout.readSync;
    library->commandStatusEntry = layout.commandStatus;
    library->commandEntry = layout.command;
    library->commandEntryB = layout.commandB;
    library->commandNoResultEntry = layout.commandNoResult;
    library->syncEntry = layout.sync;
    library->searchFileEntry = layout.searchFile;
    library->getSectorEntry = layout.getSector;
    library->locMirror = layout.locMirror;
    library->modeMirror = layout.modeMirror;
    library->commandMirror = layout.commandMirror;
    library->readySlot = layout.interruptLink;
    // The halfword holds two settings: 0x0102 gives completion code 0x02 and 0x01 for owed
    // completions.
    library->completionCode = static_cast<std::uint8_t>(layout.interruptSettings & 0xFF);
    library->oweCompletions = static_cast<std::uint8_t>(layout.interruptSettings >> 8);
    library->completionAtOnce = layout.completionAtOnce;
    return library;
}

}  // namespace

PlatformInstall::PlatformInstall(const PlatformLayout& layout) : layout_(&layout), cd_(makeLibrary(layout.cd)) {}

void PlatformInstall::vsyncBoundary(psx::game::TitleMachine& machine) const {
    psx::hle::registerVSyncBoundary(layout_->vsync, machine.platformServices());
}

// Installs without looking at hasVSyncServices; a caller has to test that flag first.
void PlatformInstall::vsyncServices(psx::game::TitleMachine& machine) const {
    psx::hle::installVSyncServices(layout_->vsyncServices, machine.platformServices());
}

void PlatformInstall::gteServices(psx::game::TitleMachine& machine) const {
    psx::hle::installGteServices(layout_->gte, machine.platformServices());
}

void PlatformInstall::cdLibrary(psx::game::TitleMachine& machine) {
    cd_->install(machine.cdMachine(), machine.platformServices().hardware);
}

}  // namespace orvik
