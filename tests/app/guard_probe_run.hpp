/*
 * Forks and executes the probe program, waits for it to end, and hands back its exit code and
 * captured output as an Outcome. A Probe owns its directory for its whole lifetime, so a test can
 * look through dir() at the files a run left until the Probe is destroyed. Runs on one Probe share
 * that directory, and each run truncates the previous stdout and stderr captures.
 */
#pragma once
// Runs the guard probe in a scenario, in a fresh directory of its own, with no TANDREL_ knob
// from the test's environment but the ones given; keeps what it left behind.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace guard_probe {

struct Outcome {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Probe {
public:
    Probe() {
        static int serial = 0;
        // The process id keeps concurrent test processes apart, and the serial keeps Probes within
        // one process apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("tandrel-guards-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Probe() { std::filesystem::remove_all(dir_); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    Outcome run(std::vector<std::string> arguments,
                std::initializer_list<std::pair<const char*, std::string>> knobs = {}) const {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!std::string_view(*entry).starts_with("TANDREL_")) env.emplace_back(*entry);
        for (const auto& [name, value] : knobs) env.push_back(std::string(name) + "=" + value);
        arguments.insert(arguments.begin(), TANDREL_GUARD_PROBE);
        std::vector<char*> argv;
        // Pointers are taken only once the strings are all in place, since growing the vector
        // could move them.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string outPath = (dir_ / "stdout").string();
        const std::string errPath = (dir_ / "stderr").string();

        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Exit code 200 means this preparation failed and 201 that execve did. The directory
            // changes before execve, so a relative program path would resolve inside dir_. _exit
            // skips the exit handlers and stdio buffers copied from the test process.
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir_.c_str()) != 0) _exit(200);
            execve(argv[0], argv.data(), envp.data());
            _exit(201);
        }
        Outcome outcome;
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            ADD_FAILURE() << "the probe did not run";
            return outcome;
        }
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        outcome.out = read_file(outPath);
        outcome.err = read_file(errPath);
        return outcome;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace guard_probe
