// The configuration, state, session and capture commands against a booted session of the
// synthetic title, as the debug channel runs them: through the Game's own command table.

#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <format>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/machine_render_scale.hpp"
#include "app/machine_state.hpp"
#include "debug/commands/scratch_path.hpp"
#include "gpu/gpu_device.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/debug/command_replies.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using machine_test::captureLog;

// Boots a fresh session for each test and runs command lines on its Game. Member order matters:
// the watchdog knob is set before the rig is built, and here is destroyed before the directory it
// entered.
struct DebugCommandsSessionTest : testing::Test {
    // State loads take the main thread for seconds under the sanitizers, with no frame shown.
    knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    synthetic::SessionRig rig{100000};
    // Set again by each boot(), so a test that restarts the rig must boot before it uses this
    // pointer.
    psx::Game* game = nullptr;
    std::optional<ScratchDir> dir;
    std::optional<InDirectory> here;

    void SetUp() override {
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        boot();
    }
    // Also called by a test after rig.restart(). The boot log is captured and shown if the boot
    // fails.
    void boot() {
        bool booted = false;
        const std::string log = captureLog("", [&] { booted = rig.session->boot(); });
        ASSERT_TRUE(booted) << log;
        game = rig.session->game();
        // Every file the commands write lands below this test's own working directory.
        if (!dir) {
            // Made on the first boot and kept after that, so a second boot stays in the same
            // working directory.
            dir.emplace("debug-commands");
            here.emplace(dir->path());
            fs::create_directories("scratch");
            fs::create_directories("outside");
        }
    }
    // Steps the session with its log output captured, so it does not clutter the test's own.
    void step(std::uint32_t steps) {
        captureLog("", [&] {
            for (std::uint32_t i = 0; i < steps; ++i) rig.session->step();
        });
    }
    // Returns the reply lines of one command; what the command logs meanwhile is captured and
    // thrown away.
    Lines run(std::string_view line) {
        Lines lines;
        captureLog("", [&] { lines = debug_test::run(game->commands, game->core, line); });
        return lines;
    }
    // The cast is to a reference, so a core with some other kind of GPU throws here instead of
    // yielding null.
    psx::gpu::GpuDevice& gpu() { return dynamic_cast<psx::gpu::GpuDevice&>(*game->core.gpu()); }
    // A CPU-to-VRAM copy of one row of halfwords at (x, y).
    void putVram(std::uint32_t x, std::uint32_t y, const std::vector<std::uint16_t>& halfwords) {
        // The words are the copy command, the position with y in the high half, and the size with
        // a height of 1. For putVram(6, 1, {0x7106, 0x7107}) they are A0000000, 00010006 and
        // 00010002, followed by the data word 71077106.
        const std::uint32_t words[] = {0xA0000000, y << 16 | x,
                                       1u << 16 | static_cast<std::uint32_t>(halfwords.size())};
        for (std::uint32_t word : words) gpu().writeGp0(word, {});
        // Two halfwords go into each word, the left one in the low half. The loop reads i + 1, so
        // the count must be even.
        for (std::size_t i = 0; i < halfwords.size(); i += 2)
            gpu().writeGp0(halfwords[i] | std::uint32_t{halfwords[i + 1]} << 16, {});
    }
};

struct PictureSize {
    int width = 0;
    int height = 0;
};

// A picture that does not load is recorded as a failure and gives 0 by 0, so the caller can go on
// to its next case.
PictureSize pictureSize(const fs::path& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    EXPECT_NE(loaded, nullptr) << path << ": " << SDL_GetError();
    if (loaded == nullptr) return {};
    const PictureSize size{loaded->w, loaded->h};
    SDL_DestroySurface(loaded);
    return size;
}

TEST_F(DebugCommandsSessionTest, AStateSavedAndLoadedBringsTheMachineBack) {
    step(20);
    ASSERT_EQ(run("state save scratch/states/a.state"), Lines{"state saved scratch/states/a.state"});
    // A copy, since the machine's own memory changes with the steps below and is overwritten by
    // the load.
    const std::vector<std::uint8_t> ram(game->core.ram.begin(), game->core.ram.end());
    const std::uint64_t fields = game->timing.fieldsElapsed();
    step(20);
    // If the machine had not moved on, the load would have nothing to bring back and the checks
    // after it would prove nothing.
    ASSERT_NE(game->timing.fieldsElapsed(), fields);

    EXPECT_EQ(run("state load scratch/states/a.state"), Lines{"state loaded scratch/states/a.state"});
    EXPECT_EQ(game->timing.fieldsElapsed(), fields);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), game->core.ram.begin()));
}

TEST_F(DebugCommandsSessionTest, ARefusedLoadLeavesTheMachineAsItWas) {
    step(10);
    // This file exists and can be read, so it is refused for its content, while none.state further
    // down is refused because it is absent.
    ScratchDir::put("scratch/bad.state", "PSXSTATE but not really");
    const std::vector<std::uint8_t> ram(game->core.ram.begin(), game->core.ram.end());
    const auto regs = game->core.regs;
    const Lines lines = run("state load scratch/bad.state");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("state load REFUSED: ")) << lines[0];
    // The refusal must come before any of the file reaches the machine, so both RAM and registers
    // are compared.
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), game->core.ram.begin()));
    EXPECT_EQ(game->core.regs, regs);

    const Lines missing = run("state load scratch/none.state");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].starts_with("state load REFUSED: ")) << missing[0];
}

TEST_F(DebugCommandsSessionTest, OnlyASessionTheSelectorStartedReturnsToIt) {
    EXPECT_EQ(run("session return"), Lines{"session return REFUSED: this product has no title selector"});
    EXPECT_FALSE(rig.session->checkEnd());

    // The mark has to be set between the restart and the boot, as the booted game's menu must
    // already know where it came from. boot() also renews the game pointer.
    rig.restart();
    rig.session->markStartedFromSelector();
    boot();
    EXPECT_TRUE(game->menuMachine.cameFromSelector());
    EXPECT_EQ(run("session return"), Lines{"session return requested"});
    // The command just leaves a request; the session reports its end when checkEnd() is asked, and
    // result() then says why.
    EXPECT_TRUE(rig.session->checkEnd());
    EXPECT_EQ(rig.session->result(), psx::host::SessionResult::ReturnToSelector);
}

TEST_F(DebugCommandsSessionTest, SetiresReachesTheRenderScaleWhichClampsIt) {
    // The reply repeats the 9 it was given, while the render scale comes out as 8: the limit is
    // applied where the setting is read, not by the command.
    EXPECT_EQ(run("setires 9"), Lines{"mods.ires = 9"});
    EXPECT_EQ(psx::present::renderScale(game->core).scale, 8);
    EXPECT_EQ(run("setires 2"), Lines{"mods.ires = 2"});
    EXPECT_EQ(psx::present::renderScale(game->core).scale, 2);
}

TEST_F(DebugCommandsSessionTest, AHeadlessSessionHasNoDeviceToLatchAndNoOverlay) {
    EXPECT_EQ(run("gpufault"), Lines{"gpufault: this session draws on no presentation device; nothing to latch"});
    // With no device to latch a fault on, the command must not end the session either.
    EXPECT_FALSE(rig.session->checkEnd());
    EXPECT_EQ(run("menu"), Lines{"menu: overlay NOT initialised"});
}

TEST_F(DebugCommandsSessionTest, VramCapturesTheWholeOfItOrARectangleCutToFit) {
    const struct {
        std::string_view line;
        std::string_view reply;
        PictureSize size;
    } cases[] = {
        {"vram scratch/v/all.png", "vram (0,0 1024x512) -> scratch/v/all.png", {1024, 512}},
        {"vram scratch/v/cut.png 1000 500 100 100", "vram (1000,500 24x12) -> scratch/v/cut.png", {24, 12}},
        {"vram scratch/v/huge.png 0 0 4294967295 4294967295", "vram (0,0 1024x512) -> scratch/v/huge.png",
         {1024, 512}},
        {"vram scratch/v/far.png 5000 9000 4 4", "vram (1023,511 1x1) -> scratch/v/far.png", {1, 1}},
        {"vram scratch/v/words.png x y 16 w", "vram (0,0 16x512) -> scratch/v/words.png", {16, 512}},
    };
    // The cut case keeps 1024 - 1000 = 24 columns and 512 - 500 = 12 rows. An origin beyond the
    // edge moves to the last pixel, which leaves 1x1. The largest 32-bit sizes must not wrap when
    // added to an origin, and a word that is no number counts as left out: 0 for x and y, the full
    // 512 for the height.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), Lines{std::string(c.reply)}) << c.line;
        // The path starts after the five characters of "vram ". With .png at index 18, as in the
        // first case, its length is 18 - 5 + 4 = 17, which is the index less one.
        const std::string path(c.line.substr(5, c.line.find(".png") - 1));
        // The test does not create scratch/v, so finding a picture there also shows that the
        // command makes the directories it needs.
        const PictureSize size = pictureSize(path);
        EXPECT_EQ(size.width, c.size.width) << c.line;
        EXPECT_EQ(size.height, c.size.height) << c.line;
    }
    EXPECT_EQ(run("vram"), Lines{"usage: vram <path> [x y w h] (VRAM is 1024x512)"});
}

TEST_F(DebugCommandsSessionTest, VkpixReadsARowThatWrapsAndRowsModuloTheHeight) {
    // The low digits of each value give its column, so a reply shows where it was read. Columns
    // 1020 to 1023 end the row, and the next four values must come from column 0 of the same row
    // 2.
    putVram(1020, 2, {0x1020, 0x1021, 0x1022, 0x1023});
    putVram(0, 2, {0x0000, 0x0001, 0x0002, 0x0003});
    // Row 513 is one past the height of 512 and reads as row 1, so column 7 there gives 7107.
    putVram(6, 1, {0x7106, 0x7107});
    const struct {
        std::string_view line;
        std::string reply;
    } cases[] = {
        {"vkpix 1020 2 8", "vkpix (1020,2 x8): 1020 1021 1022 1023 0000 0001 0002 0003"},
        {"vkpix 7 513", "vkpix (7,513 x1): 7107"},
        {"vkpix 6 1 0", "vkpix (6,1 x0):"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.line), Lines{c.reply}) << c.line;

    // A count of 100 is cut to 64. Each value takes a space and four hex digits, hence the 64 * 5
    // characters after the colon.
    const Lines many = run("vkpix 0 2 100");
    ASSERT_EQ(many.size(), 1u);
    EXPECT_TRUE(many[0].starts_with("vkpix (0,2 x64): 0000 0001 0002 0003 ")) << many[0];
    EXPECT_EQ(many[0].size(), std::string("vkpix (0,2 x64):").size() + 64 * 5);
}

TEST_F(DebugCommandsSessionTest, DumpramWritesMainRamAndTheScratchpadBesideIt) {
    EXPECT_EQ(run("dumpram scratch/bin/r.bin"), Lines{"dumpram -> scratch/bin/r.bin (+ .spad)"});
    // Main RAM is 2 MiB and the scratchpad 1 KiB; each goes to its own file, the second named by
    // adding .spad to the first.
    EXPECT_EQ(fs::file_size("scratch/bin/r.bin"), 2u * 1024 * 1024);
    EXPECT_EQ(fs::file_size("scratch/bin/r.bin.spad"), 1024u);
    // Without a path the command falls back to a default name, where other capture commands answer
    // with their usage.
    EXPECT_EQ(run("dumpram"), Lines{"dumpram -> scratch/bin/dbg_ram.bin (+ .spad)"});
    EXPECT_TRUE(fs::exists("scratch/bin/dbg_ram.bin.spad"));
}

TEST_F(DebugCommandsSessionTest, WavSaysWhenItsFileDidNotOpen) {
    // A directory at the path passes the path check but cannot be opened as a file, and the
    // capture must then stay off.
    fs::create_directories("scratch/a-directory");
    EXPECT_EQ(run("wav scratch/a-directory"), Lines{"wav: cannot open scratch/a-directory"});
    EXPECT_FALSE(game->spuField.capturing);
    EXPECT_EQ(run("wav scratch/out.wav"), Lines{"wav -> scratch/out.wav"});
    EXPECT_TRUE(game->spuField.capturing);
    EXPECT_EQ(run("wav"), Lines{"usage: wav <path>"});
}

TEST_F(DebugCommandsSessionTest, SpuWritesTheSpuStreamAndTheLastFieldsMix) {
    // No field has been stepped since the boot, so the mix figures are all zero while the stream
    // itself is already written.
    const Lines before = run("spu scratch/spu.bin");
    ASSERT_EQ(before.size(), 1u);
    const std::uintmax_t bytes = fs::file_size("scratch/spu.bin");
    EXPECT_EQ(before[0], std::format("spu -> scratch/spu.bin bytes={} samples=0 nonzero=0 peak=0", bytes));
    // The length is passed because the fourth character is a zero byte, at which a plain string
    // literal would end.
    EXPECT_EQ(ScratchDir::contents("scratch/spu.bin").substr(0, 4), std::string("SPU\0", 4));

    step(3);
    const Lines after = run("spu scratch/spu.bin");
    ASSERT_EQ(after.size(), 1u);
    // The same byte count is expected as before the steps: running the machine changes the
    // stream's content, not its size.
    EXPECT_EQ(after[0], std::format("spu -> scratch/spu.bin bytes={} samples={} nonzero={} peak={}", bytes,
                                    game->spuField.lastField.frames, game->spuField.lastField.nonZero,
                                    game->spuField.lastField.peak));
    // Guards the comparison above, which would also hold if no field had been mixed.
    EXPECT_GT(game->spuField.lastField.frames, 0);
    EXPECT_EQ(run("spu"), Lines{"usage: spu <path>"});
}

TEST_F(DebugCommandsSessionTest, XadumpWantsItsArgumentsADiscAndCapsItsLength) {
    // Too few arguments, a channel that is no number and a negative sector all get the usage line,
    // and this happens with no disc opened yet.
    for (std::string_view line : {"xadump", "xadump 1 0", "xadump one 0 scratch/a.wav", "xadump 1 -4 scratch/a.wav"})
        EXPECT_EQ(run(line), Lines{"usage: xadump <channel> <lba> <path> [seconds]"}) << line;

    // The process reads each variable once, so a later rig's disc variable does not reach the boot.
    ASSERT_TRUE(game->discImage.openPath(rig.disc.chd.string()));
    // Without the cap the frames buffer for this length would be 757 TB.
    const Lines capped = run("xadump 1 16 scratch/xa.wav 4294967");
    ASSERT_EQ(capped.size(), 1u);
    std::smatch match;
    const std::regex reply(R"(xadump -> scratch/xa\.wav \((\d+) frames @ 44100 Hz\))");
    ASSERT_TRUE(std::regex_match(capped[0], match, reply)) << capped[0];
    const std::uint64_t frames = std::stoull(match[1]);
    // The cap is 600 seconds, or 26,460,000 frames. The count may be lower, so it is read from the
    // reply and then held against the file.
    EXPECT_LE(frames, 600u * 44100u);
    // A WAV header of 44 bytes, then 4 bytes a frame: two channels of 16 bits.
    EXPECT_EQ(fs::file_size("scratch/xa.wav"), 44 + 4 * frames);

    fs::create_directories("scratch/xa-directory");
    EXPECT_EQ(run("xadump 1 16 scratch/xa-directory"), Lines{"xadump: cannot open scratch/xa-directory"});

    // Closed last, since the cases above need the disc. The arguments here are the ones that
    // worked before, so the refusal is due to the disc alone.
    game->discImage.close();
    EXPECT_EQ(run("xadump 1 16 scratch/xa.wav"), Lines{"xadump: no disc is open"});
}

TEST_F(DebugCommandsSessionTest, TheShotCommandsReplyWithTheirPathsAndTheRenderPath) {
    const Lines shot = run("shot");
    ASSERT_EQ(shot.size(), 1u);
    // The start alone is compared, because what follows guest_scan= depends on the picture.
    EXPECT_TRUE(shot[0].starts_with("shot -> scratch/screenshots/dbg.png [render path = record] guest_scan="))
        << shot[0];
    EXPECT_EQ(run("vkshot"), Lines{"vkshot -> scratch/screenshots/dbg_vk.png"});
    EXPECT_EQ(run("pshot scratch/p.png"), Lines{"pshot -> scratch/p.png"});
    EXPECT_EQ(run("preseq"), Lines{"preseq <N> [dir]"});
    // A count of 0 is treated like a missing one, so nothing is armed.
    EXPECT_EQ(run("preseq 0"), Lines{"preseq <N> [dir]"});
    EXPECT_EQ(run("preseq 3"), Lines{"preseq armed: next 3 presents -> scratch/screenshots/preseq/p%04d.ppm"});
    EXPECT_EQ(run("vramraw"), Lines{"usage: vramraw <path>"});
    EXPECT_EQ(run("vramraw scratch/v.raw"), Lines{"vramraw -> scratch/v.raw"});
    // VRAM is written as it is, 1024 by 512 halfwords of two bytes, which makes 1,048,576 bytes
    // with no header.
    EXPECT_EQ(fs::file_size("scratch/v.raw"), 1024u * 512 * 2);
}

// Every command that writes a file takes its path inside the scratch directory only, and writes
// nothing when it refuses one.
TEST_F(DebugCommandsSessionTest, EveryFileWritingCommandRefusesAPathOutsideScratch) {
    // Link targets are resolved from the link's own directory, so one ../ leads out of scratch
    // here, and the link inside scratch/bin needs two.
    fs::create_directory_symlink("../outside", "scratch/link-out");
    fs::create_directories("scratch/bin");
    fs::create_symlink("../../outside/spad", "scratch/bin/linked.bin.spad");
    const std::string absolute = (dir->path() / "outside" / "abs").string();
    const struct {
        std::string line;
        std::string head;
        std::string why;
    } cases[] = {
        {"state save " + absolute, "state save", "it is absolute"},
        {"state save scratch/../outside/s.state", "state save", "\"..\""},
        {"dumpram outside/r.bin", "dumpram", "not under the scratch directory"},
        {"dumpram scratch/link-out/r.bin", "dumpram", "scratch/link-out is a link"},
        {"dumpram scratch/bin/linked.bin", "dumpram", "link"},
        {"vram " + absolute, "vram", "it is absolute"},
        {"vramraw ../outside/v.raw", "vramraw", "\"..\""},
        {"shot outside/s.png", "shot", "not under the scratch directory"},
        {"vkshot " + absolute, "vkshot", "it is absolute"},
        {"pshot scratch/link-out/p.png", "pshot", "scratch/link-out is a link"},
        {"preseq 2 outside/seq", "preseq", "not under the scratch directory"},
        {"wav scratch/link-out/a.wav", "wav", "scratch/link-out is a link"},
        {"spu " + absolute, "spu", "it is absolute"},
        {"xadump 1 16 outside/xa.wav", "xadump", "not under the scratch directory"},
    };
    for (const auto& c : cases) {
        const Lines lines = run(c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        // The reply must name the command as well as the reason, so a refusal from some other
        // check does not pass.
        EXPECT_TRUE(lines[0].starts_with(c.head + " REFUSED: path \"")) << c.line << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.line << ": " << lines[0];
    }
    EXPECT_TRUE(fs::is_empty("outside")) << "a refused command wrote outside the scratch directory";
    // dumpram writes two files, and here just the second one's name is a link. Both must be
    // checked before either is written, or the RAM file would be left behind.
    EXPECT_FALSE(fs::exists("scratch/bin/linked.bin"));
    EXPECT_FALSE(game->spuField.capturing);
}

// The debug channel keeps its token in the scratch directory; no capture may replace it, by its
// name or through another link to it (here where the scratchpad's file would go).
TEST_F(DebugCommandsSessionTest, NoCaptureReplacesAFileTheProgramKeeps) {
    ScratchDir::put("scratch/dbgsrv.token", "token\n");
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions("scratch/dbgsrv.token", ownerOnly, fs::perm_options::replace);
    // A hard link is the same file under another name, so comparing paths would miss it. The
    // command dumpram scratch/ram.bin would reach it through its .spad file.
    fs::create_hard_link("scratch/dbgsrv.token", "scratch/ram.bin.spad");
    // The path is registered as an absolute one, while the commands below give it relative to the
    // working directory; both have to be recognised as the same file.
    psx::debug::keep_from_commands(dir->path() / "scratch/dbgsrv.token");
    for (const char* line : {"dumpram scratch/dbgsrv.token", "spu scratch/dbgsrv.token", "vramraw scratch/dbgsrv.token",
                             "state save scratch/dbgsrv.token", "dumpram scratch/ram.bin"}) {
        const Lines lines = run(line);
        ASSERT_EQ(lines.size(), 1u) << line;
        EXPECT_NE(lines[0].find("is a file the program keeps for itself"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(ScratchDir::contents("scratch/dbgsrv.token"), "token\n");
    // A file that was replaced and then given its old text back could still lose its owner-only
    // permissions, so these are checked too.
    EXPECT_EQ(fs::status("scratch/dbgsrv.token").permissions(), ownerOnly);
    EXPECT_FALSE(fs::exists("scratch/ram.bin"));
}

// A link at the name a file was once staged under is someone else's: the write neither goes
// through it nor stops at it.
TEST_F(DebugCommandsSessionTest, ALinkAtAFormerTemporaryNameDoesNotCarryAWriteOut) {
    const std::string kept = "the user's own file\n";
    for (const char* name : {"outside/ram", "outside/spu"}) {
        std::FILE* file = std::fopen(name, "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(kept.c_str(), file);
        std::fclose(file);
    }
    // These are links to existing files, so a write that opened the .tmp name would follow the
    // link and overwrite the text outside.
    fs::create_symlink("../outside/ram", "scratch/r.bin.tmp");
    fs::create_symlink("../outside/spu", "scratch/s.bin.tmp");

    EXPECT_EQ(run("dumpram scratch/r.bin"), Lines{"dumpram -> scratch/r.bin (+ .spad)"});
    EXPECT_EQ(fs::file_size("scratch/r.bin"), 2u * 1024 * 1024);
    const Lines spu = run("spu scratch/s.bin");
    ASSERT_EQ(spu.size(), 1u);
    EXPECT_TRUE(spu[0].starts_with("spu -> scratch/s.bin ")) << spu[0];
    // Compared inside EXPECT_TRUE, so a failure does not print two megabytes of RAM.
    for (const char* name : {"outside/ram", "outside/spu"})
        EXPECT_TRUE(ScratchDir::contents(name) == kept) << name << " was written through the link";
    // The links must also survive: the command may neither delete them nor rename them over its
    // target.
    EXPECT_TRUE(fs::is_symlink("scratch/r.bin.tmp"));
    EXPECT_TRUE(fs::is_symlink("scratch/s.bin.tmp"));
}

// A state file is read only when it is a regular file no larger than any state: a FIFO would
// hold the session until some writer came, and a sparse file's size is no amount to allocate.
TEST_F(DebugCommandsSessionTest, ALoadOfWhatIsNoStateFileIsRefusedAtOnce) {
    step(10);
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test here.
    ASSERT_EQ(::mkfifo("scratch/fifo.state", 0600), 0);
    ScratchDir::put("scratch/huge.state", "PSXSTATE");
    // 10 shifted left by 40 is 10,995,116,277,760 bytes, the number in the reply. The file is
    // extended, not filled, so on a file system with sparse files it takes almost no space.
    fs::resize_file("scratch/huge.state", std::uintmax_t{10} << 40);
    const std::vector<std::uint8_t> ram(game->core.ram.begin(), game->core.ram.end());
    const auto regs = game->core.regs;
    EXPECT_EQ(run("state load scratch/fifo.state"),
              Lines{"state load REFUSED: cannot read 'scratch/fifo.state': it is not a regular file"});
    EXPECT_EQ(run("state load scratch/huge.state"),
              Lines{std::format("state load REFUSED: cannot read 'scratch/huge.state': its 10995116277760 bytes are "
                                "more than the {} such a file may hold",
                                psx::state::kLargestStateFile)});
    // Both refusals must leave the machine untouched, as with a file whose content is bad.
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), game->core.ram.begin()));
    EXPECT_EQ(game->core.regs, regs);
}

}  // namespace
