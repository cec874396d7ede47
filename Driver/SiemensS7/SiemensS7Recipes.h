#pragma once

// The example I/O tags auto-detection generates for an S7 PLC, by the model
// text the PLC reports: digital inputs and outputs, and analog inputs where
// the model has them; "Generic S7" for a model no key matches.
class CDeviceIORecipeTable;

extern CDeviceIORecipeTable const g_SiemensDeviceData;
