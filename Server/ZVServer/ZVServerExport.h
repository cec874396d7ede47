#pragma once

// Marks the classes and functions that libserver_engine exports (see ZVPlatformExport.h).
#define SERVER_API __attribute__((visibility("default")))
