/*
 * Forwards the machine's port calls to the free MDEC functions and keeps no state of its own.
 */
#include "devices/mdec/device.hpp"

#include "devices/mdec/mdec.hpp"

namespace psx::mdec {

// The mdec:: qualifier matters: a bare dmaInReady() would find this member and recurse without
// end.
bool MdecDevice::dmaInReady() { return mdec::dmaInReady(); }
bool MdecDevice::dmaOutReady(std::uint32_t blockWords) { return mdec::dmaOutReady(blockWords); }
std::uint32_t MdecDevice::dmaRead(std::uint32_t& wordOffset) { return mdec::dmaRead(wordOffset); }
std::uint32_t MdecDevice::pushInput(const std::uint32_t* words, std::uint32_t n) { return pushMdecInput(words, n); }
void MdecDevice::run(std::uint32_t cycles) { mdec::run(cycles); }
std::uint32_t MdecDevice::readRegister(std::uint32_t address) { return mdec::readRegister(address); }
void MdecDevice::writeRegister(std::uint32_t address, std::uint32_t value) { mdec::writeRegister(address, value); }

}  // namespace psx::mdec
