/*
 * Checks how a recipe table turns a PLC model name into a folder of generated tag configurations.
 * One constant table with four model keys and a generic fallback serves every test. Each test
 * generates into its own root folder and error log. Results are compared as flat "folder/tag=item"
 * lines, so folder, tag name and address are checked together. The remaining tests look at
 * properties and at the error text for a recipe that cannot be read to its end.
 */
#include "DeviceIORecipeTable.h"
#include "DataAddressRegs.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

CDeviceIORecipeTable const& Table()
{
    // CP1L and CP1L-M both fit a model such as CP1L-M30, so the longer key has to win. A key need
    // only fit the start of the model: CPM2*-20 takes CPM2A-20CDR. The Bad recipe has one readable
    // item before the unknown XY.
    static CDeviceIORecipeTable const table(
        {{"DI", "IODataTagDigital", {}, DataAddressRegs::OffsetBits, 1},
         {"AI", "IODataTagAnalog", {{"MaxScale", "LREAL#10"}, {"Units", "STRING#'Volts'"}}, DataAddressRegs::OffsetWords,
          1}},
        {"Generic", {{"Inputs", "10001", "4 DI"}}},
        {{"CPM2*-20", {"CPM2", {{"Inputs", "00001", "DI 2"}}}},
         {"CP1L", {"CP1L", {{"Inputs", "10001", "Label IN_n 10 DI Skip 54 2 AI"}}}},
         {"CP1L-M", {"CP1L-M", {{"Inputs", "40001", "2 AI"}}}},
         {"Bad", {"Bad", {{"Inputs", "10001", "2 DI 3 XY"}}}}});
    return table;
}

// "<folder>/<tag>=<IOItemName>" for each generated tag, in name order.
std::vector<std::string> Generated(CGeneratedConfigFolder const& root)
{
    std::vector<std::string> lines;
    for (auto const& [folderName, child] : root.GetChildren()) {
        auto const* folder = dynamic_cast<CGeneratedConfigFolder const*>(child);
        // Only tags inside folders are listed; a tag directly under the root is passed over.
        if (folder == nullptr)
            continue;
        for (auto const& [name, tag] : folder->GetChildren()) {
            std::string item;
            tag->GetProperties().at("IOItemName").GetStringValue(item);
            lines.push_back(folderName + "/" + name + "=" + item);
        }
    }
    return lines;
}

struct RecipeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    char const* m_Name;
    char const* m_Model;
    int m_Scheme;
    std::vector<std::string> m_Tags;
};

class Recipes : public testing::TestWithParam<RecipeCase> {};

TEST_P(Recipes, ModelGeneratesItsTags)
{
    CGeneratedConfigFolder root(nullptr, "Detected");
    CErrorLogToString errors;
    EXPECT_TRUE(Table().GenerateConfigurationForModel(GetParam().m_Model, "PLC", GetParam().m_Scheme, root, errors))
        << errors.GetErrorLog();
    EXPECT_EQ(Generated(root), GetParam().m_Tags);
}

// "Unknown PLC" fits no key and so gets the Generic recipe. The five-digit start addresses come
// out with six digits: 10001 becomes 100001.
INSTANTIATE_TEST_SUITE_P(
    Table, Recipes,
    testing::Values(
        RecipeCase{"CountThenType", "Unknown PLC", DataAddressRegs::AddressSchemeModbus,
                   {"Inputs/100001=100001", "Inputs/100002=100002", "Inputs/100003=100003", "Inputs/100004=100004"}},
        RecipeCase{"TypeThenCountAndWildcardKey", "CPM2A-20CDR", DataAddressRegs::AddressSchemeModbus,
                   {"Inputs/000001=000001", "Inputs/000002=000002"}},
        RecipeCase{"LongestKeyWins", "CP1L-M30", DataAddressRegs::AddressSchemeModbus,
                   {"Inputs/400001=400001", "Inputs/400002=400002"}}),
    [](testing::TestParamInfo<RecipeCase> const& info) { return std::string(info.param.m_Name); });

// Labels number their tags; Skip moves the address on by steps of the last
// type; the literals become typed properties.
TEST(DeviceIORecipeTable, LabelsSkipAndProperties)
{
    CGeneratedConfigFolder root(nullptr, "Detected");
    CErrorLogToString errors;
    ASSERT_TRUE(Table().GenerateConfigurationForModel("CP1L-L20", "PLC", DataAddressRegs::AddressSchemeModbus, root,
                                                      errors))
        << errors.GetErrorLog();
    std::vector<std::string> tags = Generated(root);
    // Name order differs from line order: the name IN_1 comes before IN_10, but "IN_10=" sorts
    // before "IN_1=" because digits precede the equals sign. Both lists are therefore sorted as
    // whole lines.
    std::sort(tags.begin(), tags.end());
    // 10 inputs, 54 skipped: the analog items go on with the label from
    // the 65th input.
    std::vector<std::string> expected;
    // For i = 0 this gives 1000 + 0 + 1 = 100001, up to 100009 for i = 8. The entries from 9 on
    // are only placeholders, overwritten below.
    for (int i = 0; i < 12; ++i)
        expected.push_back("Inputs/IN_" + std::to_string(i) + "=1000" + (i < 9 ? "0" + std::to_string(i + 1) : ""));
    expected[9] = "Inputs/IN_9=100010";
    expected[10] = "Inputs/IN_10=100065";
    // An analog item takes a word of 16 bits, so the second starts at 100065 + 16 = 100081.
    expected[11] = "Inputs/IN_11=100081";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tags, expected);
    EXPECT_TRUE(errors.GetErrorLog().empty()) << errors.GetErrorLog();

    auto const* folder = dynamic_cast<CGeneratedConfigFolder const*>(root.GetChildren().at("Inputs"));
    CGeneratedConfigTag const* analog = folder->GetChildren().at("IN_10");
    EXPECT_EQ(analog->GetTagType(), "IODataTagAnalog");
    EXPECT_EQ(analog->GetProperties().at("MaxScale").GetType(), ET_LREAL);
    std::string source;
    analog->GetProperties().at("IODataSource").GetStringValue(source);
    EXPECT_EQ(source, "PLC");
}

TEST(DeviceIORecipeTable, UnknownShortNameIsReported)
{
    CGeneratedConfigFolder root(nullptr, "Detected");
    CErrorLogToString errors;
    EXPECT_FALSE(Table().GenerateConfigurationForModel("Bad", "PLC", DataAddressRegs::AddressSchemeModbus, root,
                                                       errors));
    EXPECT_NE(errors.GetErrorLog().find("Recipe '2 DI 3 XY': unknown I/O type 'XY'."), std::string::npos)
        << errors.GetErrorLog();
    // The call fails, yet the two inputs read before XY stay in the folder. A caller must go by
    // the return value, not by whether tags are there.
    EXPECT_EQ(Generated(root).size(), 2u);
}

} // namespace ZV_TEST_FILE_ID
