#include "PropertyModelModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The table is searched by binary search: every id must resolve to its own
// text, which only holds while the table is sorted.
TEST(PropertyModelModule, MessagesResolveAcrossTheTable)
{
    struct Row { unsigned id; char const* text; };
    Row const rows[] = {
        {801, "Property '%s', the new value is type '%s', but the property expects type '%s'."},
        {802, "Property '%s', the new value '%hd' is outside the allowed range (%hd-%hd)."},
        {803, "Property '%s', not found."},
        {804, "Invalid enumeration '%s'."},
        {805, "Too many array indexes.  Variable references support up to 3 array indexes."},
        {806, "The minimum value of '%s' is %g."},
        {807, "The maximum value of '%s' is %g."},
    };
    for (Row const& row : rows) {
        std::string text;
        g_PropertyModelModule.LoadResourceString(CZVLocale(), row.id, text);
        EXPECT_EQ(text, row.text) << row.id;
    }
}

}  // namespace ZV_TEST_FILE_ID
