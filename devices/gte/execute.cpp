// Command dispatch: the 64 command numbers, the flag summary and FLAG at the end of each.

#include <array>

#include "devices/gte/commands.hpp"

namespace psx::gte {

namespace {

// Numbers not assigned here stay null, which execute treats as a command without a body. Two
// bodies are reachable under two numbers each: rtps and dcpl.
constexpr std::array<command::Body, 64> buildTable() {
    std::array<command::Body, 64> table{};
    table[0x00] = command::rtps;
    table[0x01] = command::rtps;
    table[0x06] = command::nclip;
    table[0x0C] = command::op;
    table[0x10] = command::dpcs;
    table[0x11] = command::intpl;
    table[0x12] = command::mvmva;
    table[0x13] = command::ncds;
    table[0x14] = command::cdp;
    table[0x16] = command::ncdt;
    table[0x1A] = command::dcpl;
    table[0x1B] = command::nccs;
    table[0x1C] = command::cc;
    table[0x1E] = command::ncs;
    table[0x20] = command::nct;
    table[0x28] = command::sqr;
    table[0x29] = command::dcpl;
    table[0x2A] = command::dpct;
    table[0x2D] = command::avsz3;
    table[0x2E] = command::avsz4;
    table[0x30] = command::rtpt;
    table[0x3D] = command::gpf;
    table[0x3E] = command::gpl;
    table[0x3F] = command::ncct;
    return table;
}

constexpr std::array<command::Body, 64> kCommands = buildTable();

}  // namespace

void execute(std::uint32_t word) {
    Context& context = current();
    execute(context, context.regs[0], context.regs[1], word);
}

void execute(Context& context, RegisterBank& data, RegisterBank& control, std::uint32_t word) {
    // Cleared before the body runs, so the flags describe this command alone.
    context.FLAGS = 0;
    Step step(context, data, control, word);
    // Only the low six bits choose the body, so the index cannot leave the table. An empty entry
    // changes no data register, yet FLAG is still written, as zero.
    if (const command::Body body = kCommands[word & 0x3F]; body != nullptr) body(step, word);
    if ((context.FLAGS & flag::kErrorSources) != 0) context.FLAGS |= flag::kError;
    // FLAG goes to the bank handed over; a caller that passed a copy has to carry it back itself.
    control[kCtrlFlag] = context.FLAGS;
}

}  // namespace psx::gte
