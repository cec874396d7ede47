/*
 * Runs one of four template operations on a folder, picked by a number in the request. Reading
 * only stores the fields; the number is checked in processing, which calls the matching database
 * method and notes a change if it succeeds. The reply has the same form for every operation.
 */
#include "ClientReqTagTemplate.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagTemplate::g_ReqMetadata_TagTemplate = {"Tag Template", 79, 65536,
                                                                                &ClientReqTagTemplate::Create};

ClientReqTagTemplate::ClientReqTagTemplate(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagTemplate, link) {}

CClientReq* ClientReqTagTemplate::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagTemplate(link);
}

void ClientReqTagTemplate::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_Operation;
    // Read for every operation, though only operation 3 uses it, so the body has one layout.
    in.ReadWString(MaxTagNameLength, m_TemplateName);
}

ClientRequestResult ClientReqTagTemplate::ProcessRequest()
{
    // Comes before the database test, so a bad number throws even when there is no database. It
    // also means the switch needs no default.
    if (m_Operation < 1 || m_Operation > 4)
        throw std::invalid_argument("invalid template operation");
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CDatabase& db = *m_pTagDatabase;
    CClientAccessContext const& context = GetClientAccessContext();
    CErrorLog errors = MakeErrorLog();
    switch (m_Operation) {
    case 1:
    case 2:
        // Operation 1 passes true and operation 2 passes false.
        m_bSuccess = db.SetFolderTemplate(context, m_TagName, m_Operation == 1, errors);
        break;
    case 3:
        m_bSuccess = db.LinkFolderToTemplate(context, m_TagName, m_TemplateName, errors);
        break;
    case 4:
        m_bSuccess = db.UnLinkFolderFromTemplate(context, m_TagName, errors);
        break;
    }
    if (m_bSuccess)
        NoteChangeMade();
    return ClientRequestComplete;
}

bool ClientReqTagTemplate::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    return true;
}
