// libFuzzer target for what a client reads from outside: the text form of
// link parameters, and the reply body of every request class. The first
// input byte chooses: 0 parses the rest as link parameters (the printed form
// must parse back to itself); any other value picks a request class, the
// second byte its link version, and the rest is the reply body. Hostile
// input may only end in the stream's end-of-data or a refused count, length
// or value.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "DataFormatSettings.h"
#include "LinkParameters.h"
#include "PasswordMasterKey.h"
#include "ServerReqDBIGetState.h"
#include "ServerReqLogoff.h"
#include "ServerReqLogon.h"
#include "ServerReqLoopback.h"
#include "ServerReqLoopbackVMValue.h"
#include "ServerReqNegotiateVersion.h"
#include "ServerReqQueryClientAccess.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagFileRead.h"
#include "ServerReqTagFileReadGraphicPage.h"
#include "ServerReqTagGetMenu.h"
#include "ServerReqTagMultiCommand.h"
#include "ServerReqTagTemplate.h"
#include "ServerReqTagTemplateSetPropOverride.h"
#include "ServerReqUpdateDataFormatSettings.h"
// Server-to-server requests.
#include "BinaryInputFromReadOnlyData.h"
#include "ClientAccessContext.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerReqServerToServerProcessUpdate.h"
#include "ServerReqServerToServerQueryStateManager.h"
#include "ServerReqServerToServerRouteReq.h"
#include "TagMenuData.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

using Factory = std::function<std::unique_ptr<CServerReq>()>;

std::unique_ptr<CServerReq> MakeRequest(unsigned index)
{
    static CValue const values[2] = {};
    static uint8_t const imageTypes[2] = {1, 2};
    static Factory const factories[] = {
        [] { return std::make_unique<CServerReqNegotiateVersion>(CDataFormatSettings(), 0, "fuzz", 69); },
        [] { return std::make_unique<CServerReqLoopback>(4); },
        [] { return std::make_unique<CServerReqLoopbackVMValue>(2, values); },
        [] { return std::make_unique<CServerReqDBIGetState>(true); },
        [] { return std::make_unique<CServerReqDBIGetState>(false); },
        [] { return std::make_unique<CServerReqLogon>("u", CZVSecureWString("p")); },
        [] { return std::make_unique<CServerReqLogoff>(); },
        [] { return std::make_unique<CServerReqQueryClientAccess>(); },
        [] { return std::make_unique<ServerReqUpdateDataFormatSettings>(CDataFormatSettings()); },
        [] { return std::make_unique<ServerReqTagCommand>("t", "c", 2, values); },
        [] {
            auto multi = std::make_unique<ServerReqTagMultiCommand>();
            multi->AddTagCommand(0, "a", "c", 0, nullptr);
            multi->AddTagCommand(0, "b", "c", 2, values);
            return multi;
        },
        [] { return std::make_unique<ServerReqTagGetMenu>("t", 1, 0x3F); },
        [] { return std::make_unique<ServerReqTagFileRead>(0, "t", "f.st"); },
        [] { return std::make_unique<ServerReqTagFileReadGraphicPage>("g", 2, imageTypes, true); },
        [] { return std::make_unique<ServerReqTagFileReadGraphicPage>("g", 2, imageTypes, false); },
        [] { return std::make_unique<ServerReqTagTemplate>("t", 1); },
        [] { return std::make_unique<ServerReqTagTemplateSetPropOverride>("t", "p", true); },
        // Server-to-server requests: Authenticate's challenge reply, then its
        // verdict reply after a challenge was taken; the other three replies.
        [] { return std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString("p")); },
        [] {
            auto authenticate = std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString("p"));
            static uint8_t const challenge[36] = {32};
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, challenge, sizeof challenge);
            authenticate->LoadReply(69, sizeof challenge, in);
            return authenticate;
        },
        [] { return std::make_unique<ServerReqServerToServerQueryStateManager>(0); },
        [] { return std::make_unique<ServerReqServerToServerProcessUpdate>(2); },
        [] {
            static uint8_t const body[1] = {1};
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body, sizeof body);
            return std::make_unique<ServerReqServerToServerRouteReq>(1, CClientAccessContext("a"), 12, in);
        },
    };
    return factories[index % (sizeof factories / sizeof factories[0])]();
}

void ParseLinkParameters(uint8_t const* data, size_t size)
{
    static PasswordMasterKey key;
    static bool const haveKey = key.GenerateNew();
    CLinkParameters parameters;
    parameters.ParseLinkParameters(haveKey ? &key : nullptr, reinterpret_cast<char const*>(data),
                                   static_cast<unsigned>(size));
    std::string const printed = parameters.FormatLinkParameters();
    CLinkParameters again;
    again.ParseLinkParameters(nullptr, printed.c_str(), static_cast<unsigned>(printed.size()));
    if (again.FormatLinkParameters() != printed)
        std::abort();
    std::string text;
    parameters.GetDisplayInfo(text);
    parameters.CheckIntegrity(haveKey ? &key : nullptr);
}

void LoadReply(unsigned index, uint16_t version, uint8_t const* data, size_t size)
{
    std::unique_ptr<CServerReq> request = MakeRequest(index);
    BinaryInputFromReadOnlyData in(version < 9 ? BinaryStringLengthUTF8 : BinaryStringLength7Bit, data,
                                   static_cast<unsigned>(size));
    try {
        request->LoadReply(version, static_cast<uint32_t>(size), in);
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::length_error const&) {
    } catch (std::invalid_argument const&) {
    } catch (std::runtime_error const&) {
    }
}

ZV_FUZZ_INITIALIZE(ClientApiFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(ClientApiFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] == 0) {
        ParseLinkParameters(data + 1, size - 1);
        return 0;
    }
    if (size < 2)
        return 0;
    LoadReply(data[0] - 1u, data[1], data + 2, size - 2);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
