/*
 * Returns a graphic page together with its set of files, chosen by the image types the client
 * lists. Reading keeps those types in the order sent, and processing passes them to the database,
 * which fills the page, its flags and the file set. The reply borrows the page layout from
 * ClientReqTagFileRead, so the two requests stay alike.
 */
#include "ClientReqTagFileReadGraphicPage.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientReqTagFileRead.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagFileReadGraphicPage::g_ReqMetadata_TagFileReadGraphicPage = {
    "Tag File Read Graphic Page", 64, 65536, &ClientReqTagFileReadGraphicPage::Create};

ClientReqTagFileReadGraphicPage::ClientReqTagFileReadGraphicPage(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagFileReadGraphicPage, link)
{
}

CClientReq* ClientReqTagFileReadGraphicPage::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagFileReadGraphicPage(link);
}

void ClientReqTagFileReadGraphicPage::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    uint32_t count = 0;
    in >> count;
    // Tested before the resize, so that a huge count from the body cannot cause a huge allocation.
    if (count > MaxImageTypes)
        throw std::length_error("too many image types");
    m_ImageTypes.resize(count);
    if (count > 0)
        in.Read(m_ImageTypes.data(), count);
    in >> m_bIncludePage;
}

ClientRequestResult ClientReqTagFileReadGraphicPage::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    m_bSuccess = m_pTagDatabase != nullptr &&
                 m_pTagDatabase->ReadTagFileGraphicPage(
                     m_TagName, static_cast<unsigned>(m_ImageTypes.size()), m_ImageTypes.data(), m_bIncludePage,
                     m_bPageExists, m_bLinkedToTemplate, m_Page, m_FileSet, errors);
    return ClientRequestComplete;
}

bool ClientReqTagFileReadGraphicPage::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // After a failure the success block ends the reply.
    if (!m_bSuccess)
        return true;
    // The client knows from its own flag whether this part is present.
    if (m_bIncludePage)
        ClientReqTagFileRead::SaveFileReply(m_LinkVersion, m_bPageExists, m_bLinkedToTemplate, m_Page, out);
    m_FileSet.SaveFileSet(m_LinkVersion, out);
    return true;
}
