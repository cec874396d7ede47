/*
 * Applies a block of configuration text to the tag database while the request is still being read.
 * ReadClientRequest takes the leading fields, wraps what is left of the input as a text source and
 * passes it to a paste or a restore. The outcome stays in members until BuildClientReply writes
 * it, and ProcessRequest only reports completion.
 */
#include "ClientReqTagConfigBulkChange.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "TextInputFromBinaryInput.h"

// Shares its display name with type 28; the name only appears in logs.
ClientRequestMetadata const ClientReqTagConfigBulkChange::g_ReqMetadata_TagConfigBulkChange = {
    "Property Find", 41, 268435456, &ClientReqTagConfigBulkChange::Create};

ClientReqTagConfigBulkChange::ClientReqTagConfigBulkChange(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagConfigBulkChange, link)
{
}

CClientReq* ClientReqTagConfigBulkChange::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagConfigBulkChange(link);
}

void ClientReqTagConfigBulkChange::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_BulkCode >> m_ContentVersion >> m_ContentName;
    // The code is checked before any text is used. Past this point it is 1 or 2, which is why the
    // plain else below can stand for a restore.
    if (m_BulkCode != 1 && m_BulkCode != 2) {
        RefuseRequest("Invalid bulk configuration request code %d", static_cast<int>(m_BulkCode));
        return;
    }
    if (m_pTagDatabase == nullptr)
        return;
    // The text input reads on from where the fields above ended, so they must all be taken from
    // the body first, in this order.
    CTextInputFromBinaryInput text(&in, false);
    text.SetName(m_ContentName);
    CErrorLog errors = MakeErrorLog();
    if (m_BulkCode == 1) {
        m_bSuccess = m_pTagDatabase->PasteNewContent(GetClientAccessContext(), m_TagName, m_ContentVersion, text,
                                                     m_ResultName, m_LinkedChanges, errors);
    } else {
        m_bSuccess = m_pTagDatabase->RestoreConfiguration(GetClientAccessContext(), text, errors);
        // A restored configuration is saved at once, not at the next save
        // interval, so that a restart finds it.
        if (m_bSuccess && m_pServer != nullptr)
            m_pServer->GetServerStateManager().TriggerDatabaseSave();
    }
    // Reached by both codes, so a successful paste is noted just like a successful restore.
    if (m_bSuccess)
        NoteChangeMade();
}

ClientRequestResult ClientReqTagConfigBulkChange::ProcessRequest()
{
    return ClientRequestComplete;
}

bool ClientReqTagConfigBulkChange::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Only the paste is given m_ResultName and m_LinkedChanges to fill. After a restore both go
    // out as they were constructed, so the reply has the same layout for either code.
    out << m_ResultName;
    if (m_LinkVersion >= 48)
        m_LinkedChanges.SaveLinkedTagChanges(out);
    return true;
}
