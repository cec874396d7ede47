#pragma once

// Marks the classes and functions that libcommon_model exports (see ZVPlatformExport.h).
#define COMMON_MODEL_API __attribute__((visibility("default")))
