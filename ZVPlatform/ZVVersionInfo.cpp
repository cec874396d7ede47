#include "ZVVersionInfo.h"

ZVVersionInfo const g_VersionInfo[] = {
    {"OpenSSL", "OpenSSL 1.1.1l  24 Aug 2021"},
    {"Curl", "Curl 7.73.0"},
    {"zlib", "zlib 1.2.11"},
};

int const g_VersionInfoCount = static_cast<int>(sizeof g_VersionInfo / sizeof g_VersionInfo[0]);
