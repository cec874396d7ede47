// One OPC UA client link on a socket pair per input: Hello and an
// OpenSecureChannel are scripted, then the input's records go to the link as
// MSG bodies (encoding id and request). The first byte picks a prelude: 1
// creates a session, 2 also activates it anonymously, so that the session
// services and the session checks are reached. Then each record is a
// little-endian u16 length and that many bytes. The link answers or closes;
// nothing may crash, leak or read past a body.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "../tests/OpcUALinkOnSocketPair.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// The run's server object (never deleted: the run ends with it). Guests may
// log on, so that an anonymous session activates.
struct FuzzServer {
    zvsvrtest::LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
    FuzzServer()
    {
        server.SetServerLog(&log);
        server.SetUserAuthenticationAvailableForTest(false);
        server.StartUserAuthentication();
    }
};

FuzzServer& Server()
{
    static auto* server = new FuzzServer;
    return *server;
}

ZV_FUZZ_INITIALIZE(OpcUaLinkFuzz)(int* argc, char*** argv)
{
    signal(SIGPIPE, SIG_IGN);
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(OpcUaLinkFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    Server().log.Clear();
    zvsvrtest::OpcUALinkOnSocketPair pair(Server().log, Server().server);
    if (!pair.Deliver(zvsvrtest::OpcUAHelloAndOpen()))
        return 0;
    unsigned const prelude = data[0] % 3;
    if (prelude >= 1) {
        OpcUACreateSessionRequest create;
        create.m_RequestedSessionTimeout = 60000;
        if (!pair.Deliver(pair.Msg(zvsvrtest::OpcUAEncoded(create, OpcUACreateSessionRequest::UABinaryEncoding))))
            return 0;
    }
    if (prelude == 2) {
        OpcUAActivateSessionRequest activate;
        activate.m_RequestHeader.m_AuthenticationToken = pair.link->GetSessionAuthenticationToken();
        activate.m_UserIdentityToken = OpcUAExtensionObject(OpcUATypeAnonymousIdentityToken());
        if (!pair.Deliver(pair.Msg(zvsvrtest::OpcUAEncoded(activate, OpcUAActivateSessionRequest::UABinaryEncoding))))
            return 0;
    }
    size_t at = 1;
    while (at + 2 <= size) {
        size_t const length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        std::string const body(reinterpret_cast<char const*>(data + at + 2), length);
        at += 2 + length;
        if (!pair.Deliver(pair.Msg(body)))
            break;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
