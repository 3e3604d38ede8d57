/*
 * Pins the catalog that the factory builds: its family name, asset directory, the order of its
 * titles and the runtime behind each row. Rows are addressed by index, so a reordering changes
 * which title an index means.
 */
#include "app/orvik_catalog.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "titles/runtime/game_runtime.hpp"

namespace {

TEST(OrvikCatalog, ThreeTitlesInOrderEachWithItsOwnRuntime) {
    const std::unique_ptr<psx::host::TitleCatalog> catalog = psx::host::make_orvik_catalog();
    EXPECT_EQ(catalog->familyName(), "Orvik");
    EXPECT_EQ(catalog->assetDirectory(), std::filesystem::path("scratch/assets"));
    ASSERT_EQ(catalog->entries().size(), 3u);
    EXPECT_EQ(catalog->entries()[0].displayTitle, "Orvik Ascent");
    EXPECT_EQ(catalog->entries()[1].displayTitle, "Orvik 2: Tolmar's Gambit");
    EXPECT_EQ(catalog->entries()[2].displayTitle, "Orvik: Season of Embers");
    // Addresses are compared, so neighbouring rows must hand out distinct runtime objects.
    EXPECT_NE(&catalog->runtime(0), &catalog->runtime(1));
    EXPECT_NE(&catalog->runtime(1), &catalog->runtime(2));
}

TEST(OrvikCatalog, ARowPastTheEntriesThrows) {
    const std::unique_ptr<psx::host::TitleCatalog> catalog = psx::host::make_orvik_catalog();
    try {
        catalog->runtime(3);
        FAIL() << "row 3 answered a runtime";
    } catch (const std::out_of_range& error) {
        // The exact text is pinned, so another exception message fails here even if its type still
        // matches.
        EXPECT_EQ(std::string(error.what()), "array::at");
    }
}

}  // namespace
