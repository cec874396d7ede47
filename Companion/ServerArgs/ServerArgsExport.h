#pragma once

// Marks the classes and functions that libserver_args exports (see ZVPlatformExport.h).
#define SERVER_ARGS_API __attribute__((visibility("default")))
