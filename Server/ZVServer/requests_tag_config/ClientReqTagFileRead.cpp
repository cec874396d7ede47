/*
 * Reads one file of a tag and returns it with its state flags and log. Processing has the database
 * fill the flags, the content and m_FileLog, and the reply writes them in that order after the
 * success block. The part that varies with the link version sits in a static method, which needs
 * no request object and so serves other requests too.
 */
#include "ClientReqTagFileRead.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagFileRead::g_ReqMetadata_TagFileRead = {"Tag File Read", 42, 65536,
                                                                                &ClientReqTagFileRead::Create};

ClientReqTagFileRead::ClientReqTagFileRead(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagFileRead, link) {}

CClientReq* ClientReqTagFileRead::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagFileRead(link);
}

void ClientReqTagFileRead::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in.ReadWString(MaxFileNameLength, m_FileName);
}

ClientRequestResult ClientReqTagFileRead::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    m_bSuccess = m_pTagDatabase != nullptr &&
                 m_pTagDatabase->ReadTagFile(m_TagName, m_FileName, m_bFileExists, m_bLinkedToTemplate, m_Content,
                                             m_FileLog, errors);
    return ClientRequestComplete;
}

void ClientReqTagFileRead::SaveFileReply(uint16_t linkVersion, bool exists, bool linked,
                                         TagFileContent const& content, CBinaryOutput& out)
{
    // Link version 53 gets the exists flag and legacy content, 57 the exists flag and the
    // envelope, 58 both flags and the envelope.
    out << exists;
    if (linkVersion >= LinkedFlagLinkVersion)
        out << linked;
    if (linkVersion < EnvelopeLinkVersion)
        content.SaveFileContentLegacyMode(out);
    else
        content.SaveFileContent(out);
}

bool ClientReqTagFileRead::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Written after a failure as well, with the flags still false if no database was there to set
    // them.
    SaveFileReply(m_LinkVersion, m_bFileExists, m_bLinkedToTemplate, m_Content, out);
    out << m_FileLog;
    return true;
}
