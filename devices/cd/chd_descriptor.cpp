/*
 * Gives libchdr a set of file callbacks over a private duplicate of the caller's descriptor. Each
 * callback finds its record through the `argp` of the core file it is handed; a seek only changes
 * the position stored there, and a read starts from it and moves it on. openChdDescriptor creates
 * the record and frees it when the open fails, while after a successful open the close callback
 * frees it.
 */
#include "devices/cd/chd_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

namespace psx::cd {

namespace {

// libchdr reads through this record's callbacks; `position` is the handle's own offset. While
// the handle opens, the record stays the opener's: a refusal may or may not have closed it.
struct DescriptorFile {
    core_file file;
    int descriptor;
    std::uint64_t position;
    bool opening;
};

DescriptorFile& recordOf(core_file* file) { return *static_cast<DescriptorFile*>(file->argp); }

// All ones stands for a size that cannot be measured; descriptorSeek tests for it before using the
// size.
std::uint64_t descriptorSize(core_file* file) {
    struct stat status {};
    if (::fstat(recordOf(file).descriptor, &status) != 0 || status.st_size < 0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t descriptorRead(void* into, std::size_t size, std::size_t count, core_file* file) {
    DescriptorFile& record = recordOf(file);
    // The division keeps `size * count` from wrapping, and the zero test has to come first because
    // it divides by `size`.
    if (size == 0 || count > std::numeric_limits<std::size_t>::max() / size) return 0;
    const std::size_t wanted = size * count;
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < wanted) {
        const std::uint64_t at = record.position + got;
        if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
        const ssize_t n = ::pread(record.descriptor, bytes + got, wanted - got, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Bytes of an unfinished element still move the position: with size 4 and 10 bytes read, it
    // advances by 10 and the result is 2.
    record.position += got;
    return got / size;
}

int descriptorSeek(core_file* file, std::int64_t offset, int whence) {
    DescriptorFile& record = recordOf(file);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(record.position);
    } else if (whence == SEEK_END) {
        const std::uint64_t size = descriptorSize(file);
        if (size == ~std::uint64_t{0}) return -1;
        base = static_cast<std::int64_t>(size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    std::int64_t target = 0;
    // A target past the end is accepted, and the next read there returns 0. A refused seek leaves
    // the position as it was.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    record.position = static_cast<std::uint64_t>(target);
    return 0;
}

int descriptorClose(core_file* file) {
    DescriptorFile* record = &recordOf(file);
    const int result = ::close(record->descriptor);
    // The opener looks at this after a failed open, so that the duplicate is not closed twice.
    record->descriptor = -1;
    if (!record->opening) delete record;
    return result;
}

}  // namespace

chd_error openChdDescriptor(int descriptor, chd_file** out) {
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return CHDERR_FILE_NOT_FOUND;
    auto* record = new (std::nothrow) DescriptorFile{};
    if (record == nullptr) {
        ::close(own);
        return CHDERR_OUT_OF_MEMORY;
    }
    // `argp` points back at the record that contains this core_file, so the record must stay at
    // one address for as long as the handle lives.
    record->file = core_file{.argp = record,
                             .fsize = &descriptorSize,
                             .fread = &descriptorRead,
                             .fclose = &descriptorClose,
                             .fseek = &descriptorSeek};
    record->descriptor = own;
    record->opening = true;
    chd_file* handle = nullptr;
    const chd_error error = chd_open_core_file(&record->file, CHD_OPEN_READ, nullptr, &handle);
    record->opening = false;
    if (error == CHDERR_NONE) {
        *out = handle;  // the handle's chd_close closes the duplicate
        return error;
    }
    if (record->descriptor >= 0) ::close(record->descriptor);
    delete record;
    return error;
}

}  // namespace psx::cd
