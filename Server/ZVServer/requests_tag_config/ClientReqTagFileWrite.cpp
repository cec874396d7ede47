/*
 * Takes one or several files from the request body and writes them into a tag. Both request types
 * share this class and differ only in whether a count is read. All the work, database writes
 * included, happens in ReadClientRequest: ReadFiles fills the vectors, whose entries match by
 * index, and WriteFiles then moves the contents out. ProcessRequest is left with nothing to do,
 * and the reply reports the outcome and the write log.
 */
#include "ClientReqTagFileWrite.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientReqTagFileRead.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagFileWrite::g_ReqMetadata_TagFileWrite = {
    "Tag File Write", 43, 16777216, &ClientReqTagFileWrite::CreateSingle};
ClientRequestMetadata const ClientReqTagFileWrite::g_ReqMetadata_TagFileWriteMultiple = {
    "Tag File Write Multiple", 63, 16777216, &ClientReqTagFileWrite::CreateMultiple};

ClientReqTagFileWrite::ClientReqTagFileWrite(CClientLink* link, bool multiple)
    : ClientReqTag(multiple ? g_ReqMetadata_TagFileWriteMultiple : g_ReqMetadata_TagFileWrite, link),
      m_bMultiple(multiple)
{
}

CClientReq* ClientReqTagFileWrite::CreateSingle(CClientLink* link, uint16_t)
{
    return new ClientReqTagFileWrite(link, false);
}

CClientReq* ClientReqTagFileWrite::CreateMultiple(CClientLink* link, uint16_t)
{
    return new ClientReqTagFileWrite(link, true);
}

void ClientReqTagFileWrite::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadFiles(in);
    WriteFiles();
}

void ClientReqTagFileWrite::ReadFiles(CBinaryInput& in)
{
    ReadTagName(in);
    m_FileCount = 1;
    if (m_bMultiple) {
        in >> m_FileCount;
        // Tested before the count sizes the vectors.
        if (m_FileCount > MaxFiles)
            throw std::length_error("too many files");
    }
    m_FileNames.resize(m_FileCount);
    m_Contents.resize(m_FileCount);
    if (m_LinkVersion >= ClientReqTagFileRead::EnvelopeLinkVersion) {
        for (uint32_t i = 0; i < m_FileCount; ++i) {
            in.ReadWString(ClientReqTagFileRead::MaxFileNameLength, m_FileNames[i]);
            m_Contents[i].LoadFileContent(in);
        }
        return;
    }
    m_LegacyLengths.resize(m_FileCount);
    // 64 bits wide because the lengths are 32-bit: two of 2147483648 would add up to 0 in 32 bits
    // and pass the test below.
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_FileCount; ++i) {
        in.ReadWString(ClientReqTagFileRead::MaxFileNameLength, m_FileNames[i]);
        in >> m_LegacyLengths[i];
        total += m_LegacyLengths[i];
    }
    // Lengths the body cannot hold end the request before any content is
    // taken in.
    unsigned const left = in.GetLength() - in.Tell();
    // The exception takes a 32-bit size, so a total of 5000000000 is passed as 4294967295.
    if (total > left)
        in.RaiseEOFException(static_cast<unsigned>(std::min<uint64_t>(total, UINT32_MAX)));
    for (uint32_t i = 0; i < m_FileCount; ++i)
        m_Contents[i].SetNewContent(m_LegacyLengths[i], &in);
}

void ClientReqTagFileWrite::WriteFiles()
{
    if (m_pTagDatabase == nullptr)
        return;
    CErrorLog errors = MakeErrorLog();
    // Starts true so that the loop can run; a count of 0 therefore ends as a success with nothing
    // written.
    m_bSuccess = true;
    bool written = false;
    for (uint32_t i = 0; i < m_FileCount && m_bSuccess; ++i) {
        // The content is moved from, so m_Contents[i] must not be relied on afterwards.
        m_bSuccess = m_pTagDatabase->WriteTagFile(GetClientAccessContext(), m_TagName, m_FileNames[i],
                                                  std::move(m_Contents[i]), m_pTagDatabase->GetOutputLog(),
                                                  m_WriteLog, errors);
        // Stays true once one file is in: if the second of three is refused, the request fails,
        // yet the first still counts as a change.
        written = written || m_bSuccess;
    }
    if (written)
        NoteChangeMade();
}

ClientRequestResult ClientReqTagFileWrite::ProcessRequest()
{
    return ClientRequestComplete;
}

bool ClientReqTagFileWrite::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    out << m_WriteLog;
    return true;
}
