#pragma once

// Marks the classes and functions that libproperty_model exports (see ZVPlatformExport.h).
#define PROPERTY_MODEL_API __attribute__((visibility("default")))
