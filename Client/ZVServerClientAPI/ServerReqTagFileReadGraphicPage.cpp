/*
 * Fetches a graphic page, the image files that go with it, or both in a single exchange. The
 * caller's image type bytes are copied at construction, so its array need not outlive the call.
 * SaveRequest sends them with the page choice, and LoadReply uses that same choice to know whether
 * a page part comes before the file set.
 */
#include "ServerReqTagFileReadGraphicPage.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerReqTagFileRead.h"
#include "SourceLocation.h"

ServerReqTagFileReadGraphicPage::ServerReqTagFileReadGraphicPage(std::string tagName, unsigned imageTypeCount,
                                                                 uint8_t const* imageTypes, bool includePage)
    : ServerReqTag(0, std::move(tagName)), m_ImageTypes(imageTypes, imageTypes + imageTypeCount),
      m_bIncludePage(includePage)
{
}

ServerReqTagFileReadGraphicPage::ServerReqTagFileReadGraphicPage(CSourceLocation const& location,
                                                                 unsigned imageTypeCount, uint8_t const* imageTypes,
                                                                 bool includePage)
    : ServerReqTagFileReadGraphicPage(location.GetModuleName(), imageTypeCount, imageTypes, includePage)
{
}

bool ServerReqTagFileReadGraphicPage::SaveRequest(uint16_t, CBinaryOutput& out)
{
    // Refused before the first write, so no partial request is left in the output.
    if (m_ImageTypes.size() > MaxImageTypes) {
        SetError(ErrorRequest, static_cast<unsigned>(m_ImageTypes.size()),
                 "A graphic page request takes at most 5 image types.");
        return false;
    }
    // The count goes out as four bytes ahead of the type bytes; with no types, a zero count stands
    // alone.
    out << m_TagName << static_cast<uint32_t>(m_ImageTypes.size());
    if (!m_ImageTypes.empty())
        out.Write(m_ImageTypes.data(), static_cast<unsigned>(m_ImageTypes.size()));
    out << static_cast<uint8_t>(m_bIncludePage ? 1 : 0);
    return true;
}

bool ServerReqTagFileReadGraphicPage::LoadReply(uint16_t linkVersion, uint32_t, CBinaryInput& in)
{
    ReadSuccessFlagAndErrorLog(in);
    // After a failure nothing more is read, yet the request still counts as complete: callers must
    // check GetSuccess as well.
    if (m_bSuccess) {
        if (m_bIncludePage) {
            in >> m_bExists;
            // The page has the same layout as in a Tag File Read reply, so that class's version
            // limits apply.
            if (linkVersion > ServerReqTagFileRead::LinkedFlagAbove)
                in >> m_bLinked;
            if (linkVersion < ServerReqTagFileRead::CurrentContentVersion)
                m_Page.LoadFileContentLegacyMode(in);
            else
                m_Page.LoadFileContent(in);
        }
        m_FileSet.LoadFileSet(linkVersion, in);
    }
    m_bComplete = true;
    return true;
}
