/*
 * Carries out one edit of the tag tree, chosen by a numeric code. ReadClientRequest only stores
 * the fields; ProcessRequest checks the code, calls the matching database operation and collects
 * its results in members. BuildClientReply then writes those members in a fixed order, whichever
 * operation ran, so an operation that does not fill one leaves it as constructed.
 */
#include "ClientReqTagConfigChange.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagConfigChange::g_ReqMetadata_TagConfigChange = {
    "Tag Config Change", 23, 65536, &ClientReqTagConfigChange::Create};

ClientReqTagConfigChange::ClientReqTagConfigChange(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagConfigChange, link)
{
}

CClientReq* ClientReqTagConfigChange::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagConfigChange(link);
}

void ClientReqTagConfigChange::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_ChangeCode >> m_Parameter;
}

ClientRequestResult ClientReqTagConfigChange::ProcessRequest()
{
    // The switch below has no default, so this range must grow along with its cases. Codes 0 and
    // 9, for example, are refused here and reach no database call.
    if (m_ChangeCode < 1 || m_ChangeCode > 8) {
        RefuseRequest("Invalid configuration change request code %d", static_cast<int>(m_ChangeCode));
        return ClientRequestComplete;
    }
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CDatabase& db = *m_pTagDatabase;
    CClientAccessContext const& context = GetClientAccessContext();
    CErrorLog errors = MakeErrorLog();
    switch (m_ChangeCode) {
    case 1:
        m_bSuccess = db.AddNewTag(context, m_TagName, m_Parameter, m_ResultName, m_ResultFullName, m_LinkedChanges,
                                  errors);
        break;
    case 2:
    // Both codes add a folder and differ only in the flag: code 7 passes true, code 2 false.
    case 7:
        m_bSuccess = db.AddNewFolder(context, m_TagName, m_ChangeCode == 7, m_Parameter, m_ResultName,
                                     m_ResultFullName, m_LinkedChanges, errors);
        break;
    case 3:
        m_bSuccess = db.DeleteTag(context, m_TagName, m_LinkedChanges, errors);
        break;
    case 4:
        // Rename and move are the two operations that fill m_TagFiles; for the others the list is
        // sent as constructed.
        m_bSuccess = db.RenameTag(context, m_TagName, m_Parameter, m_TagFiles, m_LinkedChanges, errors);
        break;
    case 5:
        m_bSuccess = db.MoveTag(context, m_TagName, m_Parameter, m_TagFiles, m_LinkedChanges, errors);
        break;
    case 6:
        // Takes no m_LinkedChanges, unlike the other operations, so none are reported for this
        // code.
        m_bSuccess = db.SetTagConfiguration(context, m_TagName, m_Parameter, errors);
        break;
    case 8:
        m_bSuccess = db.AddNewLinkedFolder(context, m_TagName, m_Parameter, m_ResultName, m_ResultFullName,
                                           m_LinkedChanges, errors);
        break;
    }
    if (m_bSuccess)
        NoteChangeMade();
    return ClientRequestComplete;
}

bool ClientReqTagConfigChange::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    out << m_ResultName << m_ResultFullName;
    // Fields are added at the end by link version: version 19 gets neither list, 20 to 47 the tag
    // files, 48 and above both. Changing the order would break clients that read by position.
    if (m_LinkVersion > 19)
        m_TagFiles.SaveTagFiles(out);
    if (m_LinkVersion >= 48)
        m_LinkedChanges.SaveLinkedTagChanges(out);
    return true;
}
