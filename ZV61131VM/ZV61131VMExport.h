#pragma once

// Marks the classes and functions that liblogic_vm exports (see ZVPlatformExport.h).
#define ZV61131VM_API __attribute__((visibility("default")))
