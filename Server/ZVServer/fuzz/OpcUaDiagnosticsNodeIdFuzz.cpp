// libFuzzer target for the string node ids of the diagnostics namespace
// (namespace 2): each input is one id's text, resolved against an OPC UA
// server object with two sessions and one subscription of the first.
//
// An id resolves only when its text names an existing session or
// subscription by its digits: the node's own id then carries that same
// number (after the prefix and its dot), and a member index names a member
// of the structure. Every attribute, the browse and the path look-up of a
// resolved node are run; sanitizers watch them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/NativeTestSupport.h"
#include "ClientAccessContext.h"
#include "DriverManager.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUASubscription.h"
#include "OpcUAVariant.h"
#include "SecuritySettingsAccessRights.h"
#include "Server.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

struct FuzzHost {
    zvsvrtest::LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
    OpcUAServer ua {&log, 0, false, &server};
    CClientAccessContext context {"fuzz", CSecuritySettingsAccessRights::Full};
    unsigned sessions[2] = {};
    OpcUANodeId firstToken;
    unsigned subscription = 0;

    FuzzHost()
    {
        OpcUATypeApplicationDescription client;
        client.m_ApplicationUri = OpcUAString("urn:fuzz:client");
        for (unsigned& number : sessions) {
            OpcUASession* session = ua.CreateSession(OpcUAString(""), client, OpcUAString(""), OpcUAString(""), 60000);
            number = session->GetSessionNumber();
            if (firstToken == OpcUANodeId())
                firstToken = session->GetSessionAuthenticationToken();
            session->Release();
        }
        OpcUASubscription* created = ua.CreateSubscription(firstToken, 1000, 1000, 10, 0, true, 0);
        subscription = created->GetSubscriptionId();
        created->Release();
    }
};

FuzzHost& Host()
{
    static auto* host = new FuzzHost;
    return *host;
}

// The number the digits after "<prefix>." give, when the text has that form.
bool NumberAfterPrefix(std::string_view text, uint64_t& number)
{
    size_t const dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    number = 0;
    size_t i = dot + 1;
    size_t const first = i;
    // Beyond 32 bits the value stays there: no session has such a number.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[i] - '0'), uint64_t(1) << 40);
    return i > first;
}

bool IsSession(FuzzHost const& host, uint64_t number)
{
    return number == host.sessions[0] || number == host.sessions[1];
}

void Exercise(OpcUANodeInterface& node)
{
    for (int attribute = 0; attribute <= 21; ++attribute) {
        OpcUAVariant value;
        node.OpcUAReadAttribute(attribute, value);
    }
    OpcUABrowseDescription description;
    description.m_BrowseDirection = OpcUABrowseDescription::BrowseForward;
    OpcUABrowseResult result;
    node.OpcUABrowseNode(description, OpcUAStandardNodeId::HasComponent, result);
    OpcUANodeId found;
    node.OpcUAFindNodeFromRelativePathElement(OpcUAStandardNodeId::HasComponent, true,
                                              OpcUAQualifiedName(0, OpcUAString("SessionDiagnostics")), found);
}

ZV_FUZZ_INITIALIZE(OpcUaDiagnosticsNodeIdFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=256");
    return 0;
}

ZV_FUZZ_TARGET(OpcUaDiagnosticsNodeIdFuzz)(uint8_t const* data, size_t size)
{
    FuzzHost& host = Host();
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::unique_ptr<OpcUANodeInterface> node(host.ua.FindNamespace(2)->OpcUAFindNode(host.context, OpcUANodeId(2, text)));
    if (node == nullptr)
        return 0;
    uint64_t number = 0;
    if (!NumberAfterPrefix(text, number))
        abort();
    bool const subscription = text.starts_with("Subscription.");
    if (subscription ? number != host.subscription : !IsSession(host, number))
        abort();
    OpcUAVariant id;
    if (!node->OpcUAReadAttribute(OpcUANodeInterface::AttributeNodeId, id))
        abort();
    uint64_t ownNumber = 0;
    if (!NumberAfterPrefix(id.GetNodeId().GetStringOrBytes(), ownNumber) || ownNumber != number)
        abort();
    Exercise(*node);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
