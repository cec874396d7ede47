#include "ZVVersionInfo.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <cstdio>

namespace {

// The banner of a library as the running process has it: the versions are
// asked of the libraries loaded, not those the build compiled against.
ZVVersionInfo Banner(char const* name, char const* prefix, char const* version)
{
    ZVVersionInfo info {};
    std::snprintf(info.m_szName, sizeof info.m_szName, "%s", name);
    std::snprintf(info.m_szText, sizeof info.m_szText, "%s%s", prefix, version != nullptr ? version : "unknown");
    return info;
}

}  // namespace

ZVVersionInfo const g_VersionInfo[] = {
    Banner("OpenSSL", "", OpenSSL_version(OPENSSL_VERSION)),
    Banner("Curl", "Curl ", curl_version_info(CURLVERSION_NOW)->version),
    Banner("zlib", "zlib ", zlibVersion()),
};

int const g_VersionInfoCount = static_cast<int>(sizeof g_VersionInfo / sizeof g_VersionInfo[0]);
