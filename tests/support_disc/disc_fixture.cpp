/*
 * Builds a disc by writing the spec's byte arrays to input files, running an external tool on them
 * and reading back the manifest it leaves. DiscFixture owns the resulting directory: moving a
 * fixture hands the directory over, and destroying it deletes everything inside, including the log
 * and the damaged copies made later. Failures are reported to the running test and leave `ok`
 * false, so callers should check it before using the paths.
 */
#include "tests/support_disc/disc_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// POSIX leaves the declaration of this variable to the program; it passes the current environment
// to the child.
extern char** environ;

namespace psx::testing {

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Blocks until the child ends. A failed spawn, a failed wait, death by a signal and a non-zero
// exit code all give false, and `log` holds whatever the program printed.
bool runCommand(const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<char*> argv;
    // posix_spawnp wants pointers to non-const char; they point into `arguments`, which outlives
    // the call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the log first, then duplicated to 2, so both
    // streams share one file position and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The member initializers have run by now, so `dir` is empty and the assignment finds nothing to
// delete.
DiscFixture::DiscFixture(DiscFixture&& other) noexcept { *this = std::move(other); }

DiscFixture& DiscFixture::operator=(DiscFixture&& other) noexcept {
    // Without this check, a self-move would delete the fixture's own directory.
    if (this == &other) return *this;
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
    ok = other.ok;
    dir = std::move(other.dir);
    chd = std::move(other.chd);
    chdNone = std::move(other.chdNone);
    bin = std::move(other.bin);
    cue = std::move(other.cue);
    iso = std::move(other.iso);
    sectors = other.sectors;
    isoSectors = other.isoSectors;
    xa = std::move(other.xa);
    // A moved-from path has an unspecified value; clearing it keeps the source's destructor from
    // deleting the directory that now belongs here.
    other.dir.clear();
    other.ok = false;
    return *this;
}

DiscFixture::~DiscFixture() {
    // The error_code overload reports a failed removal without throwing, as a destructor must not
    // let an exception out.
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
}

std::vector<std::uint8_t> DiscFixture::binBytes() const { return readBytes(bin); }
std::vector<std::uint8_t> DiscFixture::isoBytes() const { return readBytes(iso); }

DiscFixture makeDiscFixture(const DiscSpec& spec) {
    DiscFixture fixture;
    std::string pattern = (fs::temp_directory_path() / "tandrel-disc.XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real name.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a scratch directory for the disc fixture";
        return fixture;
    }
    // Set before the later steps, so that the early return below still leaves the directory to the
    // destructor.
    fixture.dir = pattern;
    const fs::path inputs = fixture.dir / "inputs";
    fs::create_directories(inputs);

    std::vector<std::string> arguments = {"/usr/bin/python3", TANDREL_SOURCE_DIR "/tools/make_disc_fixture", "--out",
                                          fixture.dir.string()};
    int inputIndex = 0;
    // Stores one byte array under the next free number and returns its path, so inputs of the same
    // spec never overwrite each other.
    auto input = [&](const std::vector<std::uint8_t>& bytes) {
        const fs::path path = inputs / ("input" + std::to_string(inputIndex++));
        writeBytes(path, bytes);
        return path.string();
    };
    if (!spec.iso.empty()) arguments.push_back("--iso=" + input(spec.iso));
    for (const DiscFileSpec& file : spec.files) arguments.push_back("--file=" + file.path + "=" + input(file.bytes));
    if (!spec.boot.empty()) {
        arguments.push_back("--boot=" + input(spec.boot));
        arguments.push_back("--boot-name=" + spec.bootName);
        if (!spec.systemCnf) arguments.push_back("--no-system-cnf");
    }
    // A default run with a count of 3 becomes --xa=file=1,channel=0,coding=0,submode=100,count=3;
    // the submode 0x64 is passed in decimal.
    for (const XaRunSpec& run : spec.xa) {
        std::string item = "file=" + std::to_string(run.file) + ",channel=" + std::to_string(run.channel) +
                           ",coding=" + std::to_string(run.coding) + ",submode=" + std::to_string(run.submode);
        if (!run.data.empty()) item += ",data=" + input(run.data);
        if (run.count) item += ",count=" + std::to_string(run.count);
        if (run.eofOnLast) item += ",eof=1";
        // Sector 0 is a value that can be asked for, so only negative numbers mean "not given".
        if (run.at >= 0) item += ",at=" + std::to_string(run.at);
        arguments.push_back("--xa=" + item);
    }
    if (spec.audioFrames) arguments.push_back("--audio-frames=" + std::to_string(spec.audioFrames));
    if (spec.hunkBytes) arguments.push_back("--hunk-bytes=" + std::to_string(spec.hunkBytes));
    if (!spec.makeChd) arguments.push_back("--no-chd");

    const fs::path log = fixture.dir / "make_disc_fixture.log";
    if (!runCommand(arguments, log)) {
        // The log is copied into the failure message because the file disappears with the fixture.
        const std::vector<std::uint8_t> text = readBytes(log);
        ADD_FAILURE() << "make_disc_fixture failed:\n" << std::string(text.begin(), text.end());
        return fixture;
    }
    std::ifstream manifest(fixture.dir / "disc.manifest");
    std::string line;
    // Each line is a key followed by its numbers; unknown keys are skipped. The xa lines are kept
    // in file order.
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "sectors") fields >> fixture.sectors;
        else if (key == "iso_sectors") fields >> fixture.isoSectors;
        else if (key == "xa") {
            XaRunPlace place{};
            fields >> place.lba >> place.count;
            fixture.xa.push_back(place);
        }
    }
    fixture.iso = fixture.dir / "disc.iso";
    fixture.bin = fixture.dir / "disc.bin";
    fixture.cue = fixture.dir / "disc.cue";
    if (spec.makeChd) {
        fixture.chd = fixture.dir / "disc.chd";
        fixture.chdNone = fixture.dir / "disc-none.chd";
    }
    // A missing manifest, or one without a sectors line, leaves the count at 0 and is treated as a
    // failure.
    fixture.ok = fixture.sectors != 0;
    if (!fixture.ok) ADD_FAILURE() << "make_disc_fixture wrote no usable manifest in " << fixture.dir;
    return fixture;
}

fs::path truncatedCopy(const DiscFixture& fixture, const fs::path& source, std::uintmax_t bytes,
                       const std::string& name) {
    std::vector<std::uint8_t> data = readBytes(source);
    // Only shortens: a size at or beyond the end gives a full copy.
    if (bytes < data.size()) data.resize(bytes);
    const fs::path target = fixture.dir / name;
    writeBytes(target, data);
    return target;
}

fs::path corruptedCopy(const DiscFixture& fixture, const fs::path& source, std::uintmax_t offset,
                       const std::vector<std::uint8_t>& garbage, const std::string& name) {
    std::vector<std::uint8_t> data = readBytes(source);
    // Stops at the end of the file, so the size is unchanged: four bytes of garbage at offset 8 of
    // a 10-byte file alter only the last two.
    for (std::size_t i = 0; i < garbage.size() && offset + i < data.size(); ++i) data[offset + i] = garbage[i];
    const fs::path target = fixture.dir / name;
    writeBytes(target, data);
    return target;
}

}  // namespace psx::testing
