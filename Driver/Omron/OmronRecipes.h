#pragma once

// The I/O tags auto-detection generates for a detected Omron model: CPM1(A),
// CPM2 and CP1L rows by model key, "Generic Omron" for any other.
#include "DeviceIORecipeTable.h"

extern CDeviceIORecipeTable const g_OmronDeviceData;
