#pragma once
// The FreeType side of the glyph fields: a library whose distance-field renderer spreads over
// the field's range, and faces opened from it with their weight axis set.

#include <string>

using FT_Library = struct FT_LibraryRec_*;
using FT_Face = struct FT_FaceRec_*;

namespace psx::present {

// A library for renderGlyphField, or null when FreeType cannot start.
FT_Library openFieldLibrary();
void closeFieldLibrary(FT_Library library);

// Null when FreeType rejects the file.
FT_Face openFieldFace(FT_Library library, const std::string& path);
void closeFieldFace(FT_Face face);

// Sets the first axis tagged "wght" to the weight; false when there is no such axis or the
// face refuses the coordinates.
bool setFaceWeight(FT_Library library, FT_Face face, double weight);

}  // namespace psx::present
