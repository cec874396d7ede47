#include "CommonModelModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The table is searched by binary search: every id must resolve to its own
// text, which it only does while the table stays sorted.
TEST(CommonModelModule, EveryMessageResolves)
{
    struct Row { unsigned id; char const* text; };
    Row const rows[] = {
        {105, "Server standby is not configured correctly"},
        {115, "Disconnecting from partner server for server shutdown"},
        {151, "Operator '%s', not supported with types '%s' and '%s'."},
        {300, "Invalid Unicode escape sequence."},
        {307, "The column data type is not supported."},
        {530, "Text Document Selector '%s', invalid."},
        {883, "SQLCommand Object '%d', invalid id."},
        {1100, "Tag reference offset '%d' is invalid."},
        {1102, "Writes to indirect tag references are not currently supported."},
    };
    for (Row const& row : rows) {
        std::string text;
        g_CommonModelModule.LoadResourceString(CZVLocale(), row.id, text);
        EXPECT_EQ(text, row.text) << row.id;
    }
}

}  // namespace ZV_TEST_FILE_ID
