/*
 * Ties changes to the file system and the process to the lifetime of an object: the constructor
 * makes the change and the destructor undoes it. Declare an InDirectory after the ScratchDir it
 * enters, so that it is destroyed first and the process has left the directory before it is
 * removed.
 */
#pragma once
// A fresh directory per test, removed afterwards, and whole-file helpers for it; a working
// directory for the lifetime of a scope, for what writes below the working directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

class ScratchDir {
public:
    // Needs a running test, because current_test_info() is null outside one. The process id
    // separates concurrent runs; a second object with the same area in the same test would get the
    // same path and wipe the first.
    explicit ScratchDir(std::string_view area)
        : path_(std::filesystem::temp_directory_path() /
                (std::string("tandrel-") + std::string(area) + "-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    static void put(const std::filesystem::path& file, std::string_view text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path path_;
};

class InDirectory {
public:
    // The initializer reads the old directory before the body changes it.
    explicit InDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() { std::filesystem::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};
