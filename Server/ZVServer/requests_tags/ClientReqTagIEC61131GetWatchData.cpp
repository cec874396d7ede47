/*
 * Copies the memory of the logic machine behind a program tag, so that a debugging client can
 * watch its variables. ProcessRequest takes both memory blocks in one database call, and
 * BuildClientReply decides from the client's flag how much of them to send.
 */
#include "ClientReqTagIEC61131GetWatchData.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagIEC61131GetWatchData::g_ReqMetadata_TagIEC61131GetWatchData = {
    "Tag Get 61131 Watch Data", 68, MaxBodySize, &ClientReqTagIEC61131GetWatchData::Create};

namespace {

// u32 allocated length (data and guard word), then those bytes.
void SaveMemoryBlock(CMemoryBlock const& block, CBinaryOutput& out)
{
    uint32_t const length = block.GetAllocatedDataLength();
    // A block with nothing allocated is sent as the length 0 alone.
    out << length;
    if (length > 0)
        out.Write(block.GetVMData(), length);
}

} // namespace

ClientReqTagIEC61131GetWatchData::ClientReqTagIEC61131GetWatchData(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagIEC61131GetWatchData, link)
{
}

CClientReq* ClientReqTagIEC61131GetWatchData::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagIEC61131GetWatchData(link);
}

void ClientReqTagIEC61131GetWatchData::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_bIncludeConstants;
}

ClientRequestResult ClientReqTagIEC61131GetWatchData::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    // The constants are fetched whatever m_bIncludeConstants says, as the flag only matters when
    // the reply is written.
    m_bSuccess = m_pTagDatabase != nullptr &&
                 m_pTagDatabase->ReadTagVMMemory(m_TagName, m_GlobalData, m_ConstantData, errors);
    return ClientRequestComplete;
}

bool ClientReqTagIEC61131GetWatchData::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // After a failure the reply stops here, so a client has to look at the success flag before it
    // reads a length.
    if (!m_bSuccess)
        return true;
    SaveMemoryBlock(m_GlobalData, out);
    if (m_bIncludeConstants)
        SaveMemoryBlock(m_ConstantData, out);
    return true;
}
