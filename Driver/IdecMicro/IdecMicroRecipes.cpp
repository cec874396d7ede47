/*
 * A constant table that joins two tag templates, DI and DO, with the input and output counts of
 * each PLC model.
 */
#include "IdecMicroRecipes.h"

#include "DeviceIORecipeTable.h"

namespace {

// Each label text ends in the name of the template it uses, so "6 DI" stands for six tags of the
// DI row. Renaming a template means changing these texts too.
DeviceIORecipeModel IdecModel(char const* name, char const* inputs, char const* outputs)
{
    return {name, {{"Digital Inputs", "X000", inputs}, {"Digital Outputs", "Y000", outputs}}};
}

} // namespace

// Each tag one bit after the one before.
CDeviceIORecipeTable const g_IdecMicroData(
    {
        {"DI", "IODataTagDigital", {}, 0, 1},
        {"DO", "IODataTagDigital", {{"AllowControls", "BOOL#TRUE"}}, 0, 1},
    },
    IdecModel("Generic Idec Micro", "Label IN_n 14 DI", "Label OUT_n 10 DO"),
    {
        {"Idec Micro3 10", IdecModel("Idec Micro3 10", "Label IdecMicro_IN 6 DI", "Label IdecMicro_OUT 4 DO")},
        {"Idec Micro3 16", IdecModel("Idec Micro3 16", "Label IdecMicro_IN 9 DI", "Label IdecMicro_OUT 7 DO")},
        {"Idec Micro3 24", IdecModel("Idec Micro3 24", "Label IdecMicro_IN 14 DI", "Label IdecMicro_OUT 10 DO")},
    });
