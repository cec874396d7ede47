#pragma once

// The example I/O tags auto-detection generates for an IDEC PLC: digital
// inputs from X000 and outputs from Y000, as many as the model has.
class CDeviceIORecipeTable;

extern CDeviceIORecipeTable const g_IdecMicroData;
