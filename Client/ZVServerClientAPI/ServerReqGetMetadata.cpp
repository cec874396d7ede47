/*
 * Fetches tag metadata by way of a cache file. SaveRequest locks the file and describes it to the
 * server; LoadReply lets the base class update it, which calls back into OnUpdateCachedFileContent
 * to parse the content. The callback reports through m_bLoaded and m_LoadError, which LoadReply
 * then turns into the request's error.
 */
#include "ServerReqGetMetadata.h"

#include <exception>

#include "BinaryInput.h"
#include "TagMetadata.h"

namespace {

// The link version from which texts carry a 7-bit-encoded length.
constexpr unsigned short CacheSevenBitStringVersion = 9;

} // namespace

CServerReqGetMetadata::CServerReqGetMetadata(CZVFilePath const& cacheFile, CTagMetadata& metadata)
    : m_CachedFile(cacheFile, metadata)
{
}

void CServerReqGetMetadata::CachedFile::OnUpdateCachedFileContent(CBinaryInput& in)
{
    // The string form follows the version stored with the cached content, which can differ from
    // the current link's.
    in.SetStringLengthMode(GetCachedVersion() < CacheSevenBitStringVersion ? BinaryStringLengthUTF8
                                                                       : BinaryStringLength7Bit);
    try {
        m_Metadata.Load(in);
        m_Metadata.SetTimestamp(GetCachedTimestamp());
        // Set last, so that an exception from Load leaves it false.
        m_bLoaded = true;
    } catch (std::exception const& error) {
        m_LoadError = error.what();
        m_bLoaded = false;
    }
}

bool CServerReqGetMetadata::SaveRequest(uint16_t, CBinaryOutput& out)
{
    if (m_CachedFile.LockFileAndSendDetailsToServer(out))
        return true;
    SetError(ErrorSystem, static_cast<unsigned>(m_CachedFile.GetLastError()), m_CachedFile.GetErrorText());
    return false;
}

bool CServerReqGetMetadata::LoadReply(uint16_t, uint32_t length, CBinaryInput& in)
{
    // Results of an earlier reply must not be taken for this one's.
    m_CachedFile.m_bLoaded = false;
    m_CachedFile.m_LoadError.clear();
    bool const valid = m_CachedFile.ReadServerResponseAndUpdateCachedFile(length, in);
    m_bComplete = true;
    if (m_CachedFile.m_bLoaded)
        return true;
    // Load may have thrown halfway, so partial content is dropped.
    m_CachedFile.m_Metadata.Clear();
    if (valid) {
        // A damaged cache file would otherwise be offered again and again.
        CZVFilePath path(m_CachedFile.GetPath());
        path.EraseFile();
        SetError(ErrorRequest, 0, "The tag metadata cache file '" + path.GetPath() +
                                      "' could not be loaded: " + m_CachedFile.m_LoadError);
    } else
        SetError(ErrorSystem, static_cast<unsigned>(m_CachedFile.GetLastError()), m_CachedFile.GetErrorText());
    // True although an error may be set: callers must check GetError or IsMetadataLoaded.
    return true;
}
