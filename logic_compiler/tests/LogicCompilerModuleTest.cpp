#include "LogicCompilerModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The table is searched by binary search: ids spread over the whole table
// must each resolve to their own text, which only holds while it is sorted.
TEST(LogicCompilerModule, MessagesResolveAcrossTheTable)
{
    struct Row { unsigned id; char const* text; };
    Row const rows[] = {
        {101, "String array size"},
        {108, "CASE Selector"},
        {306, "Invalid declaration.  Expected one of TYPE, VAR_GLOBAL, PROGRAM, FUNCTION or FUNCTION_BLOCK."},
        {349, "Pragma 'USE', recursive reference to '%s' detected."},
        {377, "Field '%s', expression of type '%s' is not compatible."},
        {408, "Pragma 'USE', module '%s' contains errors."},
        {459, "Step '%s', has the same name as a PROGRAM variable."},
        {501, "Label '%s', not found."},
    };
    for (Row const& row : rows) {
        std::string text;
        g_LogicCompilerModule.LoadResourceString(CZVLocale(), row.id, text);
        EXPECT_EQ(text, row.text) << row.id;
    }
    std::string none = "x";
    g_LogicCompilerModule.LoadResourceString(CZVLocale(), 107, none);
    EXPECT_EQ(none, "");
}

}  // namespace ZV_TEST_FILE_ID
