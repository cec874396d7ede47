/*
 * Holds back the news of a connection until the tag metadata has been requested and answered.
 * OnAppConnectionStateChange starts that request on connecting, and OnAppRequestComplete picks its
 * completion out of the others and then reports the connection, followed by the metadata.
 */
#include "ClientAsyncServerLinkWithMetadata.h"

#include "ServerLinkVersion.h"
#include "ServerReqGetMetadata.h"
#include "ServerReqUpdateDataFormatSettings.h"

namespace {

// Feature test of the Update Data Format Settings request.
constexpr unsigned UpdateDataFormatSettingsFeature = 8;

// Compares ASCII ranges directly, so the result does not depend on the locale and bytes of
// multi-byte characters are refused.
bool IsSafeCacheNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

} // namespace

ClientAsyncServerLinkWithMetadata::ClientAsyncServerLinkWithMetadata(AsyncServerLinkCallback* callback)
    : AsyncServerLinkThread(callback)
{
}

std::string ClientAsyncServerLinkWithMetadata::GetCacheFileName(CLinkParameters const& parameters)
{
    std::string name;
    parameters.GetCacheName(name);
    bool leading = true;
    for (char& c : name) {
        if (leading && c == '.')
            c = '_';
        else if (!IsSafeCacheNameCharacter(c))
            c = '_';
        // Underscores keep the leading state, so dots behind replaced characters are replaced too:
        // "../plc_1" becomes "___plc_1.zvmet".
        leading = leading && c == '_';
    }
    return name + CacheFileExtension;
}

bool ClientAsyncServerLinkWithMetadata::UpdateDataFormatSettings(CDataFormatSettings const& settings)
{
    // Checked before the request is created, since StartRequest takes ownership and a refusal must
    // leave nothing to delete.
    if (!IsConnected() || !SupportsFeature(UpdateDataFormatSettingsFeature))
        return false;
    return StartRequest(new ServerReqUpdateDataFormatSettings(settings));
}

void ClientAsyncServerLinkWithMetadata::OnAppConnectionStateChange(ConnectionState state)
{
    if (state != ConnectionConnected) {
        OnConnectionStateChange(state, GetStatusText());
        return;
    }
    // The application hears of the connection with the metadata.
    CZVFilePath path(m_CacheFolder);
    path.AppendFileName(GetCacheFileName(GetLinkParameters()));
    StartRequest(new CServerReqGetMetadata(path, m_Metadata));
}

void ClientAsyncServerLinkWithMetadata::OnAppRequestComplete(CServerReq* req)
{
    // The application never sees the link's own metadata request; the rest pass through unchanged.
    if (dynamic_cast<CServerReqGetMetadata*>(req) == nullptr) {
        OnRequestComplete(req);
        return;
    }
    // Lost with its connection: the state change that goes with it tells.
    if (req->GetError().m_Kind == CServerReq::ErrorServerOffline)
        return;
    OnConnectionStateChange(ConnectionConnected, GetStatusText());
    OnMetadataAvailable();
}
