#pragma once
// Where the setup screen's texts come from: the two embedded texts by their names, whatever
// directory a path puts them in, and any other name from disk. A handle is the file's 1-based
// place in the list of opened files; places are never reused, so a closed handle stays dead.

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace setup_ui {

class SetupFileInterface {
public:
    using FileHandle = std::size_t;  // 0: none

    class Base {
    public:
        virtual ~Base() = default;
        virtual std::size_t read(void* buffer, std::size_t size) = 0;
        // origin 0 start, 1 current position, 2 end
        virtual bool seek(long offset, int origin) = 0;
        virtual std::size_t tell() = 0;
    };

    // "setup.rml" and "setup.rcss" (exact names, after the last "/" or "\") are the embedded
    // texts; any other path opens on disk, 0 when it does not open.
    FileHandle open(std::string_view path);
    void close(FileHandle file);
    std::size_t read(void* buffer, std::size_t size, FileHandle file);
    bool seek(FileHandle file, long offset, int origin);
    std::size_t tell(FileHandle file);
    std::size_t length(FileHandle file);
    // The whole file; false when it does not open.
    bool loadFile(std::string_view path, std::string& out);

private:
    Base* at(FileHandle file) const;

    std::vector<std::unique_ptr<Base>> files_;
};

}  // namespace setup_ui
