/*
 * Holds the data from which I/O tags are generated for Omron PLCs; nothing runs here but
 * constructors. A model row gives folders, each with a start address and a recipe, and the
 * recipe's words name tag types defined in g_OmronDeviceData, such as "DI" or "CPMAdj". The
 * table's last part maps model keys to rows, so a new model needs both a row and a key, and a
 * renamed type must be renamed in each recipe that uses it. The rows stand before the table
 * because objects in one file are initialised in order of definition and the table's initialiser
 * reads them.
 */
#include "OmronRecipes.h"

namespace {

using Model = DeviceIORecipeModel;

// A model row: its name and its (folder, start address, recipe) groups.
Model const g_CPM1A_10{"CPM1(A)-10",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 6 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 4 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
// The digital counts add up to the number in the name, here 12 + 8 = 20, which is a quick check
// when a row is edited.
Model const g_CPM1A_20{"CPM1(A)-20",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 12 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 8 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
// Skip passes over unused bits: 12 inputs and 4 skipped make 16, one CIO word, so the other 6
// inputs begin in the next word. Outputs fill only 8 bits of a word, so they skip 8. The points
// are 18 + 12 = 30.
Model const g_CPM1A_30{"CPM1(A)-30",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 12 DI Skip 4 6 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 8 DO Skip 8 4 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
// Both second groups are larger than in the 30-point row: 24 inputs and 16 outputs.
Model const g_CPM1A_40{"CPM1(A)-40",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 12 DI Skip 4 12 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 8 DO Skip 8 8 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
// The four CPM2* rows repeat the addresses and recipes of the CPM1(A) rows but are separate
// objects, so a change meant for both families has to be made twice.
Model const g_CPM2X_10{"CPM2*-10",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 6 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 4 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
Model const g_CPM2X_20{"CPM2*-20",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 12 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 8 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
Model const g_CPM2X_30{"CPM2*-30",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 12 DI Skip 4 6 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 8 DO Skip 8 4 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
Model const g_CPM2X_40{"CPM2*-40",
    {{"Digital Inputs", "CIO000", "Label Omron_CPM_IN 12 DI Skip 4 12 DI"},
     {"Digital Outputs", "CIO010", "Label Omron_CPM_OUT 8 DO Skip 8 8 DO"},
     {"Analog Settings", "CIO250", "Label AI_n 2 CPMAdj"}}};
// In the CP1L rows outputs start at CIO100, not CIO010. The analog group from AR642 mixes two
// types, and their order decides which one takes the first address.
Model const g_CP1L_L10{"CP1L-L10",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 6 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 4 DO"},
     {"Analog Input", "AR642", "Label AI_n CP1LAdj CP1LAI"}}};
// 8 inputs and 6 outputs each fit in one word, so no Skip is needed.
Model const g_CP1L_L14{"CP1L-L14",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 8 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 6 DO"},
     {"Analog Input", "AR642", "Label AI_n CP1LAdj CP1LAI"}}};
Model const g_CP1L_L20{"CP1L-L20",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO"},
     {"Analog Input", "AR642", "Label AI_n CP1LAdj CP1LAI"}}};
// Inputs and outputs are split over words as in the 30-point CPM rows; only labels, output start
// and analog group differ.
Model const g_CP1L_M30{"CP1L-M30",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI Skip 4 6 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO Skip 8 4 DO"},
     {"Analog Input", "AR642", "Label AI_n CP1LAdj CP1LAI"}}};
Model const g_CP1L_M40{"CP1L-M40",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI Skip 4 12 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO Skip 8 8 DO"},
     {"Analog Input", "AR642", "Label AI_n CP1LAdj CP1LAI"}}};
// Three words on each side: input groups start at bits 0, 16 and 32 (12 + 4 each time), output
// groups likewise (8 + 8). That makes 36 + 24 = 60 points.
Model const g_CP1L_M60{"CP1L-M60",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI Skip 4 12 DI Skip 4 12 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO Skip 8 8 DO Skip 8 8 DO"},
     {"Analog Input", "AR642", "Label AI_n CP1LAdj CP1LAI"}}};
// The EL and EM rows read two values of the same type, CP1LEAI, from AR642, where the L and M rows
// read CP1LAdj and CP1LAI.
Model const g_CP1L_EL20{"CP1L-EL20",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO"},
     {"Analog Input", "AR642", "Label AI_n 2 CP1LEAI"}}};
Model const g_CP1L_EM30{"CP1L-EM30",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI Skip 4 6 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO Skip 8 4 DO"},
     {"Analog Input", "AR642", "Label AI_n 2 CP1LEAI"}}};
Model const g_CP1L_EM40{"CP1L-EM40",
    {{"Digital Inputs", "CIO000", "Label Omron_CP1L_IN 12 DI Skip 4 12 DI"},
     {"Digital Outputs", "CIO100", "Label Omron_CP1L_OUT 8 DO Skip 8 8 DO"},
     {"Analog Input", "AR642", "Label AI_n 2 CP1LEAI"}}};

} // namespace

// The three parts are the tag types, the fallback model and the rows by key. Property values are
// texts with a type prefix, as in LREAL#200. CPMAdj is BCD, so a raw word of 16#0150 means 150.
// CP1LAI and CP1LEAI both map to 0 to 10 volts but from different raw ranges: on a linear scale 5
// volts is raw 128 for the first and 500 for the second. Keys need not equal the row's own name:
// "CPM1-10" leads to "CPM1(A)-10".
CDeviceIORecipeTable const g_OmronDeviceData(
    {
        {"DI", "IODataTagDigital", {}, 0, 1},
        {"DO", "IODataTagDigital", {{"AllowControls", "BOOL#TRUE"}}, 0, 1},
        {"CPMAdj",
         "IODataTagAnalog",
         {{"MaxScale", "LREAL#200"},
          {"MinScale", "LREAL#0"},
          {"RawScaleConversion", "USINT#0"},
          {"IOItemType", "STRING#'16-bit BCD'"}},
         2,
         1},
        {"CP1LAdj",
         "IODataTagAnalog",
         {{"MaxScale", "LREAL#256"},
          {"MinScale", "LREAL#0"},
          {"RawScaleConversion", "USINT#0"},
          {"IOItemType", "STRING#'16-bit unsigned'"}},
         2,
         1},
        {"CP1LAI",
         "IODataTagAnalog",
         {{"Units", "STRING#'Volts'"},
          {"MaxScale", "LREAL#10"},
          {"MinScale", "LREAL#0"},
          {"RawScaleConversion", "USINT#1"},
          {"RawScaleMax", "DINT#256"},
          {"RawScaleMin", "DINT#0"},
          {"IOItemType", "STRING#'16-bit unsigned'"}},
         2,
         1},
        {"CP1LEAI",
         "IODataTagAnalog",
         {{"Units", "STRING#'Volts'"},
          {"MaxScale", "LREAL#10"},
          {"MinScale", "LREAL#0"},
          {"RawScaleConversion", "USINT#1"},
          {"RawScaleMax", "DINT#1000"},
          {"RawScaleMin", "DINT#0"},
          {"IOItemType", "STRING#'16-bit unsigned'"}},
         2,
         1},
    },
    {"Generic Omron", {{"Digital Inputs", "CIO000", "6 DI"}}},
    {
        {"CPM1-10", g_CPM1A_10},
        {"CPM1-20", g_CPM1A_20},
        {"CPM1-30", g_CPM1A_30},
        {"CPM1-40", g_CPM1A_40},
        {"CPM2*-10", g_CPM2X_10},
        {"CPM2*-20", g_CPM2X_20},
        {"CPM2*-30", g_CPM2X_30},
        {"CPM2*-40", g_CPM2X_40},
        {"CP1L-L10", g_CP1L_L10},
        {"CP1L-L14", g_CP1L_L14},
        {"CP1L-L20", g_CP1L_L20},
        {"CP1L-M30", g_CP1L_M30},
        {"CP1L-M40", g_CP1L_M40},
        {"CP1L-M60", g_CP1L_M60},
        {"CP1L-EL20", g_CP1L_EL20},
        {"CP1L-EM30", g_CP1L_EM30},
        {"CP1L-EM40", g_CP1L_EM40},
    });
