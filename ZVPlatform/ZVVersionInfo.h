#pragma once

// The exported table of the third-party libraries' version banners that heads
// every log file and that the server reports: the versions of the libraries
// the process runs with, filled in when this library loads. Records are
// NUL-padded.
#include "ZVPlatformExport.h"

struct ZVVersionInfo {
    char m_szName[64];
    char m_szText[144];
};

// The records, g_VersionInfoCount of them (3: OpenSSL, Curl, zlib).
ZVPLATFORM_API extern ZVVersionInfo const g_VersionInfo[];
ZVPLATFORM_API extern int const g_VersionInfoCount;
