#pragma once

// Marks the classes and functions that libprotocol_stack exports (see ZVPlatformExport.h).
#define COMMPROTOCOLS_API __attribute__((visibility("default")))
