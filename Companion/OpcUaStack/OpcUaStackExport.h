#pragma once

// Marks the classes and functions that libopcua_stack exports (see ZVPlatformExport.h).
#define OPCUA_STACK_API __attribute__((visibility("default")))
