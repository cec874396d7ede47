#pragma once

// Runs the platform tests' loopback HTTP server script
// (ZVPlatform/tests/fixtures/url_transfer/) for one test of any library:
// it binds 127.0.0.1 on a port of the system's choice and serves the files of
// a folder, delays, request headers and echoes of request bodies (see the
// script). The process is the shared Python peer runner's: it ends when the
// test lets go of it, and by itself after two minutes.
#include "ZVTestPythonPeer.h"

#include <string>

class ZVLoopbackHttpServer {
public:
    // Starts the server over folder; Port() is 0 when it did not come up
    // within the time limit.
    explicit ZVLoopbackHttpServer(std::string const& folder, int startMs = 30000)
        : m_Peer(std::string(ZV_SOURCE_ROOT) + "/ZVPlatform/tests/fixtures/url_transfer/loopback_http_server.py",
                 {folder}, 120, startMs)
    {
    }

    unsigned short Port() const { return m_Peer.Port(); }
    // "http://127.0.0.1:<port><path>".
    std::string Url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }

private:
    ZVTestPythonPeer m_Peer;
};
