// The GPU-fault marker on disk: where it lives, what it says, that a failed replacement leaves
// the earlier marker whole, and how a later run reports it.

#include "host/window/fault_marker.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/machine/log_capture.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"

namespace psx::host {
namespace {

using machine_test::captureLog;

// Runs the GPU-fault marker functions against a scratch configuration directory and compares the
// file and the log with exact text. The fixture points XDG_CONFIG_HOME at that directory before
// each test body, and marker() builds the expected path without asking faultMarkerPath(). HOME is
// saved as well because one test unsets it. writeFaultMarker() stands for the run that hits the
// fault and reportEarlierFault() for the later one; both happen in one process here, with the file
// as the link between them.
class FaultMarker : public testing::Test {
protected:
    FaultMarker() { env_.set("XDG_CONFIG_HOME", dir_.path().c_str()); }
    std::filesystem::path marker() const { return dir_ / "tandrel" / "gpu_fault"; }

    SavedEnv env_{"XDG_CONFIG_HOME", "HOME"};
    ScratchDir dir_{"fault-marker"};
};

// No file above this size can be written by the process while it lives.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ would by default end the
    // process; with it ignored, a write past the limit fails with EFBIG.
    explicit FileSizeLimit(rlim_t bytes) : previousSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit changes. Lowering the hard one could not be undone by an
        // unprivileged process, and the destructor needs to raise the limit again.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so there is no moment in which the low limit meets the
        // default signal action.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int);
};

TEST_F(FaultMarker, ThreeLinesInTheConfigurationDirectoryOfTandrel) {
    EXPECT_EQ(faultMarkerPath(), marker().string());
    EXPECT_TRUE(std::filesystem::is_directory(marker().parent_path())) << "the directory is made";
    const std::string log = captureLog("", [] { writeFaultMarker("present build", "device lost"); });
    EXPECT_EQ(ScratchDir::contents(marker()), "tandrel GPU fault\nwhere: present build\ndetail: device lost\n");
    EXPECT_TRUE(log.ends_with("] [render:error] GPU fault recorded in " + marker().string() + "\n")) << log;
    EXPECT_EQ(machine_test::countOf(log, "\n"), 1u) << log;
    // Written whole again at the next fault.
    captureLog("", [] { writeFaultMarker("show", "x"); });
    EXPECT_EQ(ScratchDir::contents(marker()), "tandrel GPU fault\nwhere: show\ndetail: x\n");
}

TEST_F(FaultMarker, AFailedReplacementLeavesTheEarlierMarkerWhole) {
    const std::string earlier = "tandrel GPU fault\nwhere: record\ndetail: the first fault\n";
    std::filesystem::create_directories(marker().parent_path());
    ScratchDir::put(marker(), earlier);
    {
        // Too small for the new marker: its write stops part of the way through.
        const FileSizeLimit limit(16);
        // The marker's first line alone is 18 bytes, so 16 end inside it. The limit holds for the
        // whole process, so nothing else should write files in this scope.
        writeFaultMarker("show", "a later fault with a longer detail");
    }
    EXPECT_EQ(ScratchDir::contents(marker()), earlier);
    EXPECT_FALSE(std::filesystem::exists(marker().string() + ".tmp"));
}

TEST_F(FaultMarker, WithoutAUsableDirectoryTheFaultIsOnlyLogged) {
    ScratchDir::put(dir_ / "plain-file", "not a directory");
    const std::string blocked = (dir_ / "plain-file" / "tandrel").string();
    struct Row {
        const char* name;
        const char* config;  // XDG_CONFIG_HOME, HOME unset
        std::string warning;
    };
    const Row rows[] = {
        {"no directory", "", "[render:warn] cannot record the GPU fault: no user data directory\n"},
        {"not creatable", "plain-file", "[render:warn] cannot create " + blocked + ": "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unsetenv("HOME");
        const std::string config = *row.config == '\0' ? "" : (dir_ / row.config).string();
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        std::string path = "unset";
        // Asking for the path logs nothing when no directory is configured, but warns when the
        // directory cannot be created.
        EXPECT_EQ(captureLog("", [&] { path = faultMarkerPath(); }).empty(), *row.config == '\0');
        EXPECT_EQ(path, "");
        const std::string log = captureLog("", [] { writeFaultMarker("show", "lost"); });
        EXPECT_NE(log.find(row.warning), std::string::npos) << log;
        EXPECT_EQ(log.find("recorded"), std::string::npos) << log;
        EXPECT_EQ(captureLog("", [] { reportEarlierFault(); }).find("earlier run"), std::string::npos);
    }
}

TEST_F(FaultMarker, AnEarlierMarkerIsReportedByItsFirst511BytesOnOneLine) {
    std::filesystem::create_directories(marker().parent_path());
    // 38 bytes so far; the loop adds 5 at a time up to 603, past the 511 that are shown, so the
    // cut falls inside a word, after "los".
    std::string text = "tandrel GPU fault\nwhere: show\ndetail: ";
    while (text.size() < 600) text += "lost\n";
    ScratchDir::put(marker(), text);
    const std::string log = captureLog("", [] { reportEarlierFault(); });
    std::string shown = text.substr(0, 511);
    std::ranges::replace(shown, '\n', ' ');
    EXPECT_TRUE(log.ends_with("] [render:warn] an earlier run recorded a GPU fault in " + marker().string() + ": " +
                              shown + "; the kernel log names the process it hit\n"))
        << log;
    EXPECT_EQ(machine_test::countOf(log, "\n"), 1u) << log;
    EXPECT_EQ(ScratchDir::contents(marker()), text) << "the marker stays";

    // A short one whole; none, or one that cannot be read, says nothing.
    ScratchDir::put(marker(), "tandrel GPU fault\nwhere: a\ndetail: b\n");
    // The final newline also becomes a space, hence the one before the semicolon.
    EXPECT_NE(captureLog("", [] { reportEarlierFault(); })
                  .find(": tandrel GPU fault where: a detail: b ; the kernel log"),
              std::string::npos);
    std::filesystem::remove(marker());
    EXPECT_EQ(captureLog("", [] { reportEarlierFault(); }), "");
    // A directory in the marker's place exists but cannot be read as a file, which must stay as
    // silent as having no marker.
    std::filesystem::create_directory(marker());
    EXPECT_EQ(captureLog("", [] { reportEarlierFault(); }), "");
}

}  // namespace
}  // namespace psx::host
