#pragma once

// Marks the classes and functions that libclient_api exports (see ZVPlatformExport.h).
#define CLIENT_API __attribute__((visibility("default")))
