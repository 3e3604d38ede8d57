#include "present/outline/field_faces.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_MULTIPLE_MASTERS_H

#include <vector>

namespace psx::present {

FT_Library openFieldLibrary() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    // The field's distance range is two field texels either side of the outline; a spread of 2
    // makes FreeType's byte the stored value (128 on the outline, 0 and 255 two texels out and in).
    FT_Int spread = 2;
    // Variable fonts keep overlapping contours; without this their joins would show as edges.
    FT_Bool overlaps = 1;
    if (FT_Property_Set(library, "sdf", "spread", &spread) != 0 ||
        FT_Property_Set(library, "sdf", "overlaps", &overlaps) != 0) {
        FT_Done_FreeType(library);
        return nullptr;
    }
    return library;
}

void closeFieldLibrary(FT_Library library) {
    if (library != nullptr) FT_Done_FreeType(library);
}

FT_Face openFieldFace(FT_Library library, const std::string& path) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

void closeFieldFace(FT_Face face) {
    if (face != nullptr) FT_Done_Face(face);
}

bool setFaceWeight(FT_Library library, FT_Face face, double weight) {
    if (!FT_HAS_MULTIPLE_MASTERS(face)) return false;
    FT_MM_Var* description = nullptr;
    if (FT_Get_MM_Var(face, &description) != 0) return false;
    std::vector<FT_Fixed> coordinates(description->num_axis);
    bool set = FT_Get_Var_Design_Coordinates(face, description->num_axis, coordinates.data()) == 0;
    bool found = false;
    for (FT_UInt axis = 0; set && axis < description->num_axis && !found; ++axis) {
        if (description->axis[axis].tag != FT_MAKE_TAG('w', 'g', 'h', 't')) continue;
        coordinates[axis] = static_cast<FT_Fixed>(weight * 65536.0);
        found = true;
    }
    set = found && FT_Set_Var_Design_Coordinates(face, description->num_axis, coordinates.data()) == 0;
    FT_Done_MM_Var(library, description);
    return set;
}

}  // namespace psx::present
