/*
 * Maps a request type number to the constant record that describes it and can create its handler.
 * The records belong to the handler classes; this code holds only pointers to them, in an array
 * indexed by type. The array is filled once, on first use by either the check or the lookup, and
 * does not change afterwards. The check compares each record's own type with its slot, and the
 * lookup gives null for a number that has no record. A new request type needs its header included
 * and its record assigned here, with TableSize larger than its number.
 */
#include "ClientRequestFactory.h"

#include <cstdio>
#include <cstdlib>

#include "ClientReqBrowseTags.h"
#include "ClientReqDBIGetState.h"
#include "ClientReqDataSubscriptionDelete.h"
#include "ClientReqDataSubscriptionRead.h"
#include "ClientReqGetMetadata.h"
#include "ClientReqLoopback.h"
#include "ClientReqLoopbackVMValue.h"
#include "ClientReqLogoff.h"
#include "ClientReqLogon.h"
#include "ClientReqNegotiateVersion.h"
#include "ClientReqQueryClientAccess.h"
#include "ClientReqTestLink.h"
#include "ClientReqTestWorkQueue.h"
#include "ClientReqUpdateDataFormatSettings.h"
// Tag configuration, tag files and the password master key.
#include "ClientReqGetPasswordMasterKey.h"
// Tag commands, property reads.
#include "ClientReqPropertyRead.h"
#include "ClientReqReadMultipleTagProperties.h"
#include "ClientReqTagCommand.h"
#include "ClientReqTagGetMenu.h"
#include "ClientReqTagIEC61131GetWatchData.h"
#include "ClientReqTagList.h"
#include "ClientReqTagMultiCommand.h"
#include "ClientReqTagProperties.h"
// Alarm and event requests, history requests.
#include "ClientReqAlarmAckCondition.h"
#include "ClientReqAlarmAckMultiple.h"
#include "ClientReqAlarmEventGetUpdates.h"
#include "ClientReqAlarmEventSubscription.h"
#include "ClientReqAlarmGetMetadata.h"
#include "ClientReqAlarmGetNewActive.h"
#include "ClientReqAlarmGetSummary.h"
#include "ClientReqHisdataLoad.h"
#include "ClientReqHisdataRead.h"
#include "ClientReqHisdataValidateName.h"
#include "ClientReqTagConfigBulkChange.h"
#include "ClientReqTagConfigChange.h"
#include "ClientReqTagConfigGetProperties.h"
#include "ClientReqTagConfigPropertyEnum.h"
#include "ClientReqTagConfigSetProperties.h"
#include "ClientReqTagCopyConfig.h"
#include "ClientReqTagFileRead.h"
#include "ClientReqTagFileReadGraphicPage.h"
#include "ClientReqTagFileWrite.h"
#include "ClientReqTagTemplate.h"
#include "ClientReqTagTemplateSetPropOverride.h"
// Tag status and reports, data logs and data tables, property browse, auto-detection.
#include "ClientReqAutoDetectCancel.h"
#include "ClientReqAutoDetectGetComPorts.h"
#include "ClientReqAutoDetectGetProtocols.h"
#include "ClientReqAutoDetectQueryState.h"
#include "ClientReqAutoDetectStart.h"
#include "ClientReqPropertyBrowse.h"
#include "ClientReqPropertyCheckBrowsePosition.h"
#include "ClientReqPropertyFind.h"
#include "ClientReqPropertyFindAndRead.h"
#include "ClientReqTagDataLogGetSummary.h"
#include "ClientReqTagDataLogGetUpdates.h"
#include "ClientReqTagDataLogRetrieveAll.h"
#include "ClientReqTagDataTableWriteMetadata.h"
#include "ClientReqTagDatabaseTableReadMetadata.h"
#include "ClientReqTagGetAlarmConditionState.h"
#include "ClientReqTagGetAlarmConditions.h"
#include "ClientReqTagGetDeleteReport.h"
#include "ClientReqTagGetGraphicBindingOptions.h"
#include "ClientReqTagGetReferences.h"
#include "ClientReqTagGetStatus.h"
// SQL requests.
#include "ClientReqDBISqlDrop.h"
#include "ClientReqDBISqlExecute.h"
#include "ClientReqDBISqlGetExecutePlan.h"
#include "ClientReqDBISqlPrepare.h"
#include "ClientReqSqlGetMetadata.h"
// Server-to-server requests of a redundant pair.
#include "ClientReqServerToServerAuthenticate.h"
#include "ClientReqServerToServerProcessUpdate.h"
#include "ClientReqServerToServerQueryStateManager.h"
#include "ClientReqServerToServerRouteReq.h"

namespace {

// Indexing by type makes a lookup one bounds test and one array read, at the cost of some null
// slots. The table does not own the records, and nothing is deleted through it.
struct RequestTable {
    // The braces make every slot without an assignment null. Both the check and the lookup rely on
    // this to tell an unused number from a used one.
    ClientRequestMetadata const* m_Entries[CClientRequestFactory::TableSize] {};

    // Each record at the slot of its type; CheckRequestFactoryTable verifies
    // the pairs.
    RequestTable()
    {
        // The index is the request type itself, so an existing number must not be changed without
        // changing the record and the clients that send it. The lines are grouped by subject, and
        // their order has no effect. Each slot is assigned once; a second assignment would simply
        // replace the first. Numbers such as 0, 2, 5 and 69 have no record.
        m_Entries[1] = &CClientReqNegotiateVersion::g_ReqMetadata_NegotiateVersion;
        m_Entries[3] = &CClientReqLoopback::g_ReqMetadata_Loopback;
        m_Entries[4] = &CClientReqTestLink::g_ReqMetadata_TestLink;
        m_Entries[10] = &CClientReqTestWorkQueue::g_ReqMetadata_TestWorkQueue;
        m_Entries[59] = &CClientReqLoopbackVMValue::g_ReqMetadata_LoopbackVMValue;
        m_Entries[78] = &ClientReqUpdateDataFormatSettings::g_ReqMetadata_UpdateDataFormatSettings;
        // Logon, logoff and the client's access.
        m_Entries[57] = &CClientReqLogon::g_ReqMetadata_Logon;
        m_Entries[58] = &CClientReqLogoff::g_ReqMetadata_Logoff;
        m_Entries[70] = &CClientReqQueryClientAccess::g_ReqMetadata_QueryClientAccess;
        // Live data, tag browsing, database state and tag-type metadata.
        m_Entries[53] = &CClientReqDataSubscriptionRead::g_ReqMetadata_DataSubscriptionRead;
        m_Entries[54] = &CClientReqDataSubscriptionDelete::g_ReqMetadata_DataSubscriptionDelete;
        m_Entries[66] = &CClientReqBrowseTags::g_ReqMetadata_BrowseTags;
        m_Entries[6] = &CClientReqDBIGetState::g_ReqMetadata_DBIGetState;
        m_Entries[21] = &CClientReqGetMetadata::g_ReqMetadata_GetMetadata;
        // Tag configuration, tag files and the password master key.
        m_Entries[23] = &ClientReqTagConfigChange::g_ReqMetadata_TagConfigChange;
        m_Entries[41] = &ClientReqTagConfigBulkChange::g_ReqMetadata_TagConfigBulkChange;
        m_Entries[26] = &ClientReqTagConfigGetProperties::g_ReqMetadata_TagConfigGetProperties;
        m_Entries[27] = &ClientReqTagConfigSetProperties::g_ReqMetadata_TagConfigSetProperties;
        m_Entries[34] = &ClientReqTagConfigPropertyEnum::g_ReqMetadata_TagConfigPropertyEnum;
        m_Entries[24] = &ClientReqTagCopyConfig::g_ReqMetadata_TagCopyConfig;
        m_Entries[79] = &ClientReqTagTemplate::g_ReqMetadata_TagTemplate;
        m_Entries[80] = &ClientReqTagTemplateSetPropOverride::g_ReqMetadata_TagTemplateSetPropOverride;
        m_Entries[42] = &ClientReqTagFileRead::g_ReqMetadata_TagFileRead;
        m_Entries[64] = &ClientReqTagFileReadGraphicPage::g_ReqMetadata_TagFileReadGraphicPage;
        m_Entries[43] = &ClientReqTagFileWrite::g_ReqMetadata_TagFileWrite;
        // One class serves types 43 and 63 through two records. A single record could not fill
        // both slots: with type 43 it would fail the check at slot 63. The separate records also
        // let the name, body limit and factory differ between the two types.
        m_Entries[63] = &ClientReqTagFileWrite::g_ReqMetadata_TagFileWriteMultiple;
        m_Entries[74] = &CClientReqGetPasswordMasterKey::g_ReqMetadata_GetPasswordMasterKey;
        // Tag commands and menus, tag lists and properties, watch data, property reads.
        m_Entries[9] = &ClientReqTagCommand::g_ReqMetadata_TagFunction;
        // Shares its handler class with slot 9, again with a record for each type.
        m_Entries[12] = &ClientReqTagCommand::g_ReqMetadata_TagCommand;
        // The commands of this request run one after another, through PostListedTagCommand and
        // CompleteListedTagCommand in CClientReqAsync.
        m_Entries[14] = &ClientReqTagMultiCommand::g_ReqMetadata_TagMultiCommand;
        m_Entries[29] = &CClientReqPropertyRead::g_ReqMetadata_PropertyRead;
        m_Entries[33] = &CClientReqReadMultipleTagProperties::g_ReqMetadata_ReadMultipleTagProperties;
        m_Entries[25] = &ClientReqTagGetMenu::g_ReqMetadata_TagGetMenu;
        m_Entries[22] = &ClientReqTagList::g_ReqMetadata_TagList;
        m_Entries[31] = &ClientReqTagProperties::g_ReqMetadata_TagProperties;
        m_Entries[68] = &ClientReqTagIEC61131GetWatchData::g_ReqMetadata_TagIEC61131GetWatchData;
        // Alarms and events, and history.
        m_Entries[36] = &CClientReqAlarmGetMetadata::g_ReqMetadata_AlarmGetMetadata;
        m_Entries[40] = &CClientReqAlarmEventSubscription::g_ReqMetadata_AlarmEventSubscription;
        m_Entries[39] = &CClientReqAlarmEventGetUpdates::g_ReqMetadata_AlarmEventGetUpdates;
        // The highest number in use, so TableSize must be at least 86. A smaller value would put
        // this assignment outside the array.
        m_Entries[85] = &CClientReqAlarmGetNewActive::g_ReqMetadata_AlarmGetNewActive;
        m_Entries[65] = &CClientReqAlarmGetSummary::g_ReqMetadata_AlarmGetSummary;
        m_Entries[13] = &CClientReqAlarmAckCondition::g_ReqMetadata_AlarmAckCondition;
        m_Entries[72] = &CClientReqAlarmAckMultiple::g_ReqMetadata_AlarmAckMultiple;
        m_Entries[50] = &CClientReqHisdataValidateName::g_ReqMetadata_HisdataValidateName;
        m_Entries[51] = &CClientReqHisdataRead::g_ReqMetadata_HisdataRead;
        m_Entries[52] = &CClientReqHisdataLoad::g_ReqMetadata_HisdataLoad;
        // Tag status and reports, data logs and data tables, property browse, auto-detection.
        m_Entries[35] = &ClientReqTagGetStatus::g_ReqMetadata_TagGetStatus;
        m_Entries[67] = &ClientReqTagGetGraphicBindingOptions::g_ReqMetadata_TagGetGraphicBindingOptions;
        m_Entries[71] = &ClientReqTagGetReferences::g_ReqMetadata_TagGetReferences;
        m_Entries[73] = &ClientReqTagGetDeleteReport::g_ReqMetadata_TagGetDeleteReport;
        m_Entries[37] = &ClientReqTagGetAlarmConditions::g_ReqMetadata_TagGetAlarmConditions;
        m_Entries[38] = &ClientReqTagGetAlarmConditionState::g_ReqMetadata_TagGetAlarmConditionState;
        m_Entries[55] = &ClientReqTagDataLogGetSummary::g_ReqMetadata_TagDataLogGetSummary;
        m_Entries[56] = &ClientReqTagDataLogGetUpdates::g_ReqMetadata_TagDataLogGetUpdates;
        m_Entries[75] = &ClientReqTagDataLogRetrieveAll::g_ReqMetadata_TagDataLogRetrieveAll;
        m_Entries[76] = &ClientReqTagDatabaseTableReadMetadata::g_ReqMetadata_TagDatabaseTableReadMetadata;
        m_Entries[77] = &ClientReqTagDataTableWriteMetadata::g_ReqMetadata_TagDataTableWriteMetadata;
        m_Entries[30] = &CClientReqPropertyBrowse::g_ReqMetadata_PropertyBrowse;
        m_Entries[32] = &CClientReqPropertyCheckBrowsePosition::g_ReqMetadata_PropertyCheckBrowsePosition;
        m_Entries[28] = &CClientReqPropertyFind::g_ReqMetadata_PropertyFind;
        m_Entries[60] = &CClientReqPropertyFindAndRead::g_ReqMetadata_PropertyFindAndRead;
        m_Entries[44] = &CClientReqAutoDetectGetProtocols::g_ReqMetadata_AutoDetectGetProtocols;
        m_Entries[45] = &CClientReqAutoDetectGetComPorts::g_ReqMetadata_AutoDetectGetComPorts;
        // Types 46, 47 and 48 start, query and cancel the single detection that the client link
        // holds, so they depend on each other: a query that reports completion also ends the
        // detection, and a cancel after it finds nothing to cancel.
        m_Entries[46] = &CClientReqAutoDetectStart::g_ReqMetadata_AutoDetectStart;
        m_Entries[47] = &CClientReqAutoDetectQueryState::g_ReqMetadata_AutoDetectQueryState;
        m_Entries[48] = &CClientReqAutoDetectCancel::g_ReqMetadata_AutoDetectCancel;
        // SQL requests.
        m_Entries[15] = &CClientReqDBISqlPrepare::g_ReqMetadata_DBISqlPrepare;
        m_Entries[16] = &CClientReqDBISqlExecute::g_ReqMetadata_DBISqlExecute;
        m_Entries[17] = &CClientReqDBISqlDrop::g_ReqMetadata_DBISqlDrop;
        m_Entries[18] = &CClientReqDBISqlGetExecutePlan::g_ReqMetadata_DBISqlGetExecutePlan;
        m_Entries[49] = &CClientReqSqlGetMetadata::g_ReqMetadata_SqlGetMetadata;
        // Server-to-server requests of a redundant pair.
        m_Entries[81] = &ClientReqServerToServerAuthenticate::g_ReqMetadata_ServerToServerAuthenticate;
        m_Entries[82] = &ClientReqServerToServerQueryStateManager::g_ReqMetadata_ServerToServerQueryStateManager;
        m_Entries[83] = &ClientReqServerToServerProcessUpdate::g_ReqMetadata_ServerToServerProcessUpdate;
        m_Entries[84] = &ClientReqServerToServerRouteReq::g_ReqMetadata_ServerToServerRouteReq;
    }
};

// Built on first use: the records live in other translation units.
RequestTable const& Table()
{
    // A local static is initialised once, even when two threads make the first call together; the
    // later one waits until the constructor has finished. Being const from then on, the table can
    // be read by several threads without a lock.
    static RequestTable const table;
    return table;
}

} // namespace

// Stops the program when a record sits in the wrong slot. For example, a record of type 27
// assigned to slot 26 prints slot 26 and aborts. Without this, a client's request 26 would be
// given the handler for 27, which would read the body in the wrong format.
void CClientRequestFactory::CheckRequestFactoryTable()
{
    // This builds the table if no lookup has done so yet.
    RequestTable const& table = Table();
    for (unsigned idx = 0; idx < TableSize; ++idx) {
        ClientRequestMetadata const* pReqMetadata = table.m_Entries[idx];
        // Empty slots pass, as they are merely unused numbers. The test is written out instead of
        // using assert, so it also runs in builds that define NDEBUG.
        if (pReqMetadata != nullptr && pReqMetadata->m_RequestType != idx) {
            std::fprintf(stderr, "Assertion failed: pReqMetadata->m_RequestType == Idx (slot %u)\n", idx);
            std::abort();
        }
    }
}

// The caller must test for null before it creates a handler from the result. Type 85 gives a
// record, while type 2 gives null because its slot is empty. The record stays the property of its
// handler class and must not be deleted.
ClientRequestMetadata const* CClientRequestFactory::GetMetadataForRequestType(uint16_t type)
{
    // The bounds test comes before the array read, since the type can be any 16-bit number. A type
    // equal to TableSize is already outside the table and gives null.
    return type < TableSize ? Table().m_Entries[type] : nullptr;
}
