#pragma once
// What a CHD file must satisfy before libchdr acts on it. libchdr trusts the file: it sizes
// allocations from the header, decodes the map into a block whose size it computes in an int,
// follows the metadata chain and self references wherever they point, and copies a hunk of any
// stored length into a buffer of one hunk. A disc image may come from anywhere, so the file is
// checked before chd_open (header, map place and size, metadata chain) and the decoded map after
// it, before the first hunk is read. The file is the one open as a descriptor, the same that
// libchdr then reads. Each check answers the refusal ("invalid CHD header (...)"), "" when it
// passes.

#include <cstdint>
#include <string>

struct _chd_header;
typedef struct _chd_header chd_header;  // libchdr's decoded header

namespace psx::cd {

// chdman makes hunks of a few frames; anything far larger is a damaged header, and the hunk cache
// would allocate 32 of them.
inline constexpr std::uint32_t kMaxHunkBytes = 1u << 20;
// A CD's addresses run to 99:59:74, so no CD holds more frames.
inline constexpr std::uint64_t kMaxDiscFrames = 100 * 60 * 75;

// The open file before libchdr opens it. A file that is no CHD at all (short, another magic)
// passes: libchdr refuses it.
std::string checkChdFile(int descriptor);

// The map that chd_open decoded, against the header and the file's size.
std::string checkChdMap(const chd_header& header, std::uint64_t fileBytes);

}  // namespace psx::cd
