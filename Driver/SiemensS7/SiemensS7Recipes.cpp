/*
 * Builds the constant table that ties the model text of a PLC to the example I/O tags for it.
 * Models() lists the tag groups, g_Keys points at them by position, and KeyedModels() joins the
 * two into the list the table is constructed from, next to the tag types and the generic model.
 * The table is built during dynamic initialization, so a static initializer in another source file
 * must not count on it being ready. The extern declaration in the included header gives the const
 * table external linkage; without it the name would be local to this source file.
 */
#include "SiemensS7Recipes.h"

#include "DeviceIORecipeTable.h"

#include <utility>
#include <vector>

namespace {

// Puts the input group first, the output group second and the analog group, if there is one,
// third. The two analog arguments belong together: only the address is tested, so a caller that
// passes an address must pass the analog text as well. With both left out, as for the S7-200
// models, the result has just the two digital groups.
DeviceIORecipeModel Model(char const* name, char const* inputAddress, char const* inputs, char const* outputAddress,
                          char const* outputs, char const* analogAddress = nullptr, char const* analogs = nullptr)
{
    DeviceIORecipeModel model{name, {{"Digital Inputs", inputAddress, inputs}, {"Digital Outputs", outputAddress, outputs}}};
    // A null address means the model has no analog inputs here, and then analogs is not read at
    // all.
    if (analogAddress != nullptr)
        model.m_Groups.push_back({"Analog Inputs", analogAddress, analogs});
    return model;
}

// The models, in table order; the keys below select them by index.
std::vector<DeviceIORecipeModel> Models()
{
    // Position is the only link between an entry and its keys, counted from 0. "6ES7 313-5BE00"
    // holds 11 and so selects the twelfth entry, CPU 313C, with 16 DI, 16 DO and 4 AI. An entry
    // inserted or removed in the middle shifts the ones after it, and their keys in g_Keys must be
    // renumbered with it; an entry added at the end leaves the existing keys as they are.
    return {
        Model("S7-200 CPU 221", "I000", "Label S7_In_n 6 DI", "Q000", "Label S7_Qn_n 4 DO"),
        Model("S7-200 CPU 222", "I000", "Label S7_In_n 8 DI", "Q000", "Label S7_Qn_n 6 DO"),
        Model("S7-200 CPU 224", "I000", "Label S7_In_n 14 DI", "Q000", "Label S7_Qn_n 10 DO"),
        Model("S7-200 CPU 226", "I000", "Label S7_In_n 24 DI", "Q000", "Label S7_Qn_n 16 DO"),
        Model("S7-200 Smart SR20/ST20", "I000", "Label S7_DIc_n 12 DI", "Q000", "Label S7_DQc_n 8 DO"),
        Model("S7-200 Smart SR30/ST30", "I000", "Label S7_DIc_n 18 DI", "Q000", "Label S7_DQc_n 12 DO"),
        Model("S7-200 Smart SR40/ST40/CR40", "I000", "Label S7_DIc_n 24 DI", "Q000", "Label S7_DQc_n 16 DO"),
        Model("S7-200 Smart SR60/ST60/CR60", "I000", "Label S7_DIc_n 36 DI", "Q000", "Label S7_DQc_n 24 DO"),
        Model("S7-300 CPU 312", "I000", "8 DI", "Q000", "8 DO"),
        Model("S7-300 CPU 312C", "I124", "10 DI", "Q124", "6 DO"),
        Model("S7-300 CPU 312 IFM", "I124", "10 DI", "Q124", "6 DO"),
        Model("S7-300 CPU 313C", "I124", "16 DI", "Q124", "16 DO", "I752", "4 AI"),
        Model("S7-300 CPU 313C-2 Ptp", "I124", "16 DI", "Q124", "16 DO"),
        Model("S7-300 CPU 313C-2 DP", "I124", "16 DI", "Q124", "16 DO"),
        Model("S7-300 CPU 314", "I000", "8 DI", "Q000", "8 DO"),
        Model("S7-300 CPU 314C-2 PtP", "I124", "16 DI", "Q124", "16 DO", "I752", "4 AI"),
        Model("S7-300 CPU 314C-2 DP", "I124", "16 DI", "Q124", "16 DO", "I752", "4 AI"),
        Model("S7-300 CPU 314C-2 PN/DP", "I124", "16 DI", "Q124", "16 DO", "I752", "4 AI"),
        Model("S7-300 CPU 314 IFM", "I124", "24 DI", "Q124", "24 DO"),
        Model("S7-1200 CPU 1211C", "I000", "Label S7_DIc_n 6 DI", "Q000", "Label S7_DQc_n 4 DO", "I064", "Label AI_n 2 AI"),
        Model("S7-1200 CPU 1212C", "I000", "Label S7_DIc_n 8 DI", "Q000", "Label S7_DQc_n 6 DO", "I064", "Label AI_n 2 AI"),
        Model("S7-1200 CPU 1214C", "I000", "Label S7_DIc_n 14 DI", "Q000", "Label S7_DQc_n 10 DO", "I064", "Label AI_n 2 AI"),
        Model("S7-1200 CPU 1215C", "I000", "Label S7_DIc_n 14 DI", "Q000", "Label S7_DQc_n 10 DO", "I064", "Label AI_n 2 AI"),
    };
}

// Model-text keys (matched at the start of the model the PLC reports) and
// the index of the model each selects.
constexpr std::pair<char const*, int> g_Keys[] = {
    {"CPU 221", 0},
    {"CPU 222", 1},
    {"CPU 224", 2},
    {"CPU 226", 3},
    {"6ES7 288-1SR20", 4},
    {"6ES7 288-1ST20", 4},
    {"6ES7 288-1SR30", 5},
    {"6ES7 288-1ST30", 5},
    {"6ES7 288-1CR40", 6},
    {"6ES7 288-1SR40", 6},
    {"6ES7 288-1ST40", 6},
    {"6ES7 288-1CR60", 7},
    {"6ES7 288-1SR60", 7},
    {"6ES7 288-1ST60", 7},
    {"6ES7 312-1AD10", 8},
    {"6ES7 312-1AE13", 8},
    {"6ES7 312-1AE14", 8},
    {"6ES7 312-5BD00", 9},
    {"6ES7 312-5BD01", 9},
    {"6ES7 312-5BE03", 9},
    {"6ES7 312-5BF04", 9},
    {"6ES7 312-5AC00", 10},
    {"6ES7 312-5AC01", 10},
    {"6ES7 312-5AC02", 10},
    {"6ES7 312-5AC82", 10},
    {"6ES7 313-5BE00", 11},
    {"6ES7 313-5BE01", 11},
    {"6ES7 313-5BF03", 11},
    {"6ES7 313-5BG04", 11},
    {"6ES7 313-6BE00", 12},
    {"6ES7 313-6BE01", 12},
    {"6ES7 313-6BF03", 12},
    {"6ES7 313-6BG04", 12},
    {"6ES7 313-6CE00", 13},
    {"6ES7 313-6CE01", 13},
    {"6ES7 313-6CF03", 13},
    {"6ES7 313-6CG04", 13},
    {"6ES7 314-1AE00", 14},
    {"6ES7 314-1AE01", 14},
    {"6ES7 314-1AE04", 14},
    {"6ES7 314-6BF00", 15},
    {"6ES7 314-6BF02", 15},
    {"6ES7 314-6BG03", 15},
    {"6ES7 314-6BH04", 15},
    {"6ES7 314-6CF00", 16},
    {"6ES7 314-6CF02", 16},
    {"6ES7 314-6CG03", 16},
    {"6ES7 314-6CH04", 16},
    {"6ES7 314-6EH04", 17},
    {"6ES7 314-5AE03", 18},
    {"6ES7 314-5AE83", 18},
    {"6ES7 314-5AE10", 18},
    {"6ES7 211-1AD30", 19},
    {"6ES7 211-1BD30", 19},
    {"6ES7 211-1HD30", 19},
    {"6ES7 211-1AE31", 19},
    {"6ES7 211-1BE31", 19},
    {"6ES7 211-1HE31", 19},
    {"6ES7 211-1AE40", 19},
    {"6ES7 211-1BE40", 19},
    {"6ES7 211-1HE40", 19},
    {"6ES7 212-1AD30", 20},
    {"6ES7 212-1BD30", 20},
    {"6ES7 212-1HD30", 20},
    {"6ES7 212-1AE31", 20},
    {"6ES7 212-1BE31", 20},
    {"6ES7 212-1HE31", 20},
    {"6ES7 212-1AE40", 20},
    {"6ES7 212-1BE40", 20},
    {"6ES7 212-1HE40", 20},
    {"6ES7 214-1AE30", 21},
    {"6ES7 214-1BE30", 21},
    {"6ES7 214-1HE30", 21},
    {"6ES7 214-1AG31", 21},
    {"6ES7 214-1BG31", 21},
    {"6ES7 214-1HG31", 21},
    {"6ES7 214-1AG40", 21},
    {"6ES7 214-1BG40", 21},
    {"6ES7 214-1HG40", 21},
    {"6ES7 215-1AE30", 22},
    {"6ES7 215-1BE30", 22},
    {"6ES7 215-1HE30", 22},
    {"6ES7 215-1AG31", 22},
    {"6ES7 215-1BG31", 22},
    {"6ES7 215-1HG31", 22},
    {"6ES7 215-1AG40", 22},
    {"6ES7 215-1BG40", 22},
    {"6ES7 215-1HG40", 22},
};

// Expands the index in each g_Keys row into a full model, keeping the order of the rows. No key is
// the beginning of another key, so a reported model text can match one row at most and the order
// of the rows does not decide the result. A new key that is a prefix of an existing one would end
// that.
std::vector<std::pair<char const*, DeviceIORecipeModel>> KeyedModels()
{
    std::vector<DeviceIORecipeModel> const models = Models();
    std::vector<std::pair<char const*, DeviceIORecipeModel>> keyed;
    // The model is copied, not moved, because several keys share one: the nine "6ES7 211" keys all
    // take entry 19. The index is not range-checked, so each one must lie within the list from
    // Models(), at present 0 to 22.
    for (auto [key, index] : g_Keys)
        keyed.emplace_back(key, models[static_cast<size_t>(index)]);
    return keyed;
}

} // namespace

// Digital points one bit apart, analog inputs one word (two bytes) apart.
CDeviceIORecipeTable const g_SiemensDeviceData(
    {
        {"DI", "IODataTagDigital", {}, 0, 1},
        {"DO", "IODataTagDigital", {{"AllowControls", "BOOL#TRUE"}}, 0, 1},
        {"AI",
         "IODataTagAnalog",
         {{"IOItemType", "STRING#'16-bit unsigned'"},
          {"Units", "STRING#'Volts'"},
          {"MaxScale", "LREAL#10"},
          {"MinScale", "LREAL#0"},
          {"RawScaleConversion", "USINT#1"},
          {"RawScaleMax", "LREAL#27648"},
          {"RawScaleMin", "LREAL#0"}},
         1,
         2},
    },
    DeviceIORecipeModel{"Generic S7", {{"Digital Inputs", "I000", "DI 6"}, {"Digital Outputs", "Q000", "DO 4"}}},
    KeyedModels());
