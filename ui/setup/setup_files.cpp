/*
 * Serves the setup screen's texts and disk files through one handle-based reading interface. open
 * picks a source by the file name and appends it to files_, read, seek and tell look the handle up
 * through at and pass the call on, and close empties the slot. loadFile strings these together for
 * callers that want the whole content at once. A dead or unknown handle is answered with 0 or
 * false.
 */
#include "ui/setup/setup_files.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ui/setup/setup_markup.hpp"

namespace setup_ui {

namespace {

// Reads from a view it does not own, so the text must outlive it; the two embedded texts last as
// long as the program. position_ stays within 0 and the text's size, which keeps the subtraction
// in read from wrapping.
class MemoryFile final : public SetupFileInterface::Base {
public:
    explicit MemoryFile(std::string_view text) : text_(text) {}
    std::size_t read(void* buffer, std::size_t size) override {
        // At the end of the text count is 0, which tells the caller there is no more.
        const std::size_t count = std::min(size, text_.size() - position_);
        std::memcpy(buffer, text_.data() + position_, count);
        position_ += count;
        return count;
    }
    bool seek(long offset, int origin) override {
        const std::int64_t base = origin == 1 ? static_cast<std::int64_t>(position_)
                                  : origin == 2 ? static_cast<std::int64_t>(text_.size())
                                                : 0;
        // Signed arithmetic lets a target before the start show as negative. In a 10-byte text,
        // offset -3 from the end gives 7, while -11 gives -1 and leaves the position as it was.
        const std::int64_t target = base + offset;
        if (target < 0 || target > static_cast<std::int64_t>(text_.size())) return false;
        position_ = static_cast<std::size_t>(target);
        return true;
    }
    std::size_t tell() override { return position_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

class FileFile final : public SetupFileInterface::Base {
public:
    explicit FileFile(std::ifstream stream) : stream_(std::move(stream)) {}
    std::size_t read(void* buffer, std::size_t size) override {
        stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(stream_.gcount());
    }
    bool seek(long offset, int origin) override {
        // A read that ran into the end leaves the stream failed, and seekg does nothing on a
        // failed stream.
        stream_.clear();
        stream_.seekg(offset, origin == 1 ? std::ios::cur : origin == 2 ? std::ios::end : std::ios::beg);
        return stream_.good();
    }
    std::size_t tell() override {
        // tellg gives -1 on a failed stream, which must not become a huge unsigned size.
        const std::streamoff position = stream_.tellg();
        return position < 0 ? 0 : static_cast<std::size_t>(position);
    }

private:
    std::ifstream stream_;
};

}  // namespace

SetupFileInterface::FileHandle SetupFileInterface::open(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::unique_ptr<Base> file;
    if (name == "setup.rcss") {
        file = std::make_unique<MemoryFile>(kSetupRcss);
    } else if (name == "setup.rml") {
        file = std::make_unique<MemoryFile>(kSetupRml);
    } else {
        std::ifstream stream{std::string(path), std::ios::binary};
        if (!stream) return 0;
        file = std::make_unique<FileFile>(std::move(stream));
    }
    files_.push_back(std::move(file));
    // The size after the append is the new file's 1-based handle: the first file opened gets 1.
    return files_.size();
}

SetupFileInterface::Base* SetupFileInterface::at(FileHandle file) const {
    return file == 0 || file > files_.size() ? nullptr : files_[file - 1].get();
}

void SetupFileInterface::close(FileHandle file) {
    // Empties the slot but keeps it in the list, since erasing it would shift the handles of later
    // files.
    if (at(file) != nullptr) files_[file - 1].reset();
}

std::size_t SetupFileInterface::read(void* buffer, std::size_t size, FileHandle file) {
    Base* open = at(file);
    return open != nullptr ? open->read(buffer, size) : 0;
}

bool SetupFileInterface::seek(FileHandle file, long offset, int origin) {
    Base* open = at(file);
    return open != nullptr && open->seek(offset, origin);
}

std::size_t SetupFileInterface::tell(FileHandle file) {
    Base* open = at(file);
    return open != nullptr ? open->tell() : 0;
}

std::size_t SetupFileInterface::length(FileHandle file) {
    Base* open = at(file);
    if (open == nullptr) return 0;
    // Measures by going to the end, then puts the caller's position back.
    const std::size_t position = open->tell();
    open->seek(0, 2);
    const std::size_t size = open->tell();
    open->seek(static_cast<long>(position), 0);
    return size;
}

bool SetupFileInterface::loadFile(std::string_view path, std::string& out) {
    const FileHandle file = open(path);
    if (file == 0) return false;
    out.resize(length(file));
    // The second resize cuts the string to the bytes really read, should the read come up short.
    out.resize(read(out.data(), out.size(), file));
    close(file);
    return true;
}

}  // namespace setup_ui
