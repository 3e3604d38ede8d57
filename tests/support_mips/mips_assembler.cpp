/*
 * Turns assembly text into instruction words, and words back into a listing, by running the
 * mipsel-linux-gnu binutils through the shell. Both directions pass their data through files in a
 * ScratchDirectory, which lives as long as the call and takes the files with it. Assembling runs
 * as, ld and objcopy in turn, each working on the file written before it; disassembling runs
 * objdump and filters its output. A failing tool fails the current test when assembling, but only
 * changes the returned text when disassembling.
 */
#include "tests/support_mips/mips_assembler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <format>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace psx::testing {

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch directory that is removed with everything in it.
struct ScratchDirectory {
    fs::path path;
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "tandrel-mips.XXXXXX").string();
        // mkdtemp fills in the X's of pattern in place; on failure path stays empty, which callers
        // test before use.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDirectory() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// Runs one tool with its output collected; false (and a test failure) when it fails.
bool run(const std::string& command, const fs::path& log, std::string_view source) {
    if (std::system((command + " >" + log.string() + " 2>&1").c_str()) == 0) return true;
    ADD_FAILURE() << "MIPS tool failed: " << command << "\n" << readFile(log) << "\nsource:\n" << source;
    return false;
}

}  // namespace

std::vector<std::uint32_t> assembleMips(std::string_view source, std::uint32_t base) {
    ScratchDirectory dir;
    if (dir.path.empty()) {
        ADD_FAILURE() << "cannot create a scratch directory for the assembler";
        return {};
    }
    const fs::path src = dir.path / "program.s", obj = dir.path / "program.o", elf = dir.path / "program.elf",
                   bin = dir.path / "program.bin", log = dir.path / "log.txt";
    {
        // The enclosing block closes the stream, so the source is on disk before the assembler
        // opens it.
        std::ofstream out(src);
        out << ".set noreorder\n.text\n" << source << "\n";
    }
    const std::string address = std::format("0x{:08X}", base);
    // The || stops at the first tool that fails, so one error gives one test failure and the log
    // holds that tool's output.
    if (!run("mipsel-linux-gnu-as -EL -march=r3000 -mno-shared -G0 -o " + obj.string() + " " + src.string(), log, source) ||
        !run("mipsel-linux-gnu-ld -EL -Ttext=" + address + " -e " + address + " -o " + elf.string() + " " + obj.string(),
             log, source) ||
        !run("mipsel-linux-gnu-objcopy -O binary -j .text " + elf.string() + " " + bin.string(), log, source))
        return {};
    std::string bytes = readFile(bin);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Low byte first: 06 00 A0 10 becomes 0x10A00006. The unsigned char step keeps bytes from 0x80
    // up from being sign-extended.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) words[i] |= std::uint32_t{static_cast<unsigned char>(bytes[4 * i + b])} << (8 * b);
    return words;
}

std::string disassembleMips(std::span<const std::uint32_t> words, std::uint32_t base) {
    std::string hex;
    for (std::size_t i = 0; i < words.size(); ++i) hex += std::format("{:08X}: {:08X}\n", base + 4 * i, words[i]);
    ScratchDirectory dir;
    if (dir.path.empty()) return "(no scratch directory for the disassembler)\n" + hex;
    const fs::path bin = dir.path / "program.bin", listing = dir.path / "listing.txt";
    {
        std::ofstream out(bin, std::ios::binary);
        for (std::uint32_t word : words)
            for (int b = 0; b < 4; ++b) out.put(static_cast<char>(word >> (8 * b)));
    }
    const std::string command = std::format(
        "mipsel-linux-gnu-objdump -D -b binary -m mips:3000 -EL -M no-aliases --adjust-vma=0x{:08X} {} >{} 2>&1",
        base, bin.string(), listing.string());
    if (std::system(command.c_str()) != 0) return "(objdump failed)\n" + readFile(listing) + hex;
    // objdump's own header lines come before the first address; "..." stands for skipped zeros.
    std::istringstream lines(readFile(listing));
    std::string text, line;
    // Keeps lines with a colon after eight address digits, as in "80010000:", and the marks for
    // skipped zeros.
    while (std::getline(lines, line))
        if ((line.size() > 9 && line[8] == ':') || line.find("...") != std::string::npos) text += line + "\n";
    return text;
}

}  // namespace psx::testing
