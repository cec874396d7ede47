/*
 * Turns SQL text into a command kept on the link and describes its columns and parameters to the
 * client. ProcessRequest creates the command, prepares it against the tag database's data sources
 * and then stores it; both steps must succeed. The request holds a reference of its own, which
 * BuildClientReply needs on success and which is dropped at once on failure.
 */
#include "ClientReqDBISqlPrepare.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ClientReqDBISqlStatement.h"
#include "Database.h"
#include "SqlColumn.h"
#include "SqlCommandOnServer.h"
#include "SqlLogText.h"
#include "TableMetadata.h"

ClientRequestMetadata const CClientReqDBISqlPrepare::g_ReqMetadata_DBISqlPrepare = {
    "SQL Prepare", 15, MaxBodySize, &CClientReqDBISqlPrepare::Create};

CClientReqDBISqlPrepare::CClientReqDBISqlPrepare(CClientLink* link) : CClientReq(g_ReqMetadata_DBISqlPrepare, link)
{
}

CClientReqDBISqlPrepare::~CClientReqDBISqlPrepare()
{
    if (m_pCommand != nullptr)
        m_pCommand->Release();
}

CClientReq* CClientReqDBISqlPrepare::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDBISqlPrepare(link);
}

void CClientReqDBISqlPrepare::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_Sql >> m_TypesMappedToVarChar >> m_bAllowUnsigned;
}

ClientRequestResult CClientReqDBISqlPrepare::ProcessRequest()
{
    // Log files may be read by other clients: no password in the clear, in
    // the statement or in what is said about it.
    SqlLogMask const mask(m_Sql, SqlTableHasPasswordColumn);
    if (m_pLog != nullptr && m_LogLevel >= 1)
        m_pLog->PrintMultilineString("SQL ", mask.GetText().c_str(), static_cast<unsigned>(mask.GetText().size()));
    CClientAccessContext const& client = m_pLink->GetClientAccessContext();
    m_pCommand = new SqlCommandOnServer(client.GetDataFormatSettings(), client.GetCurrentUserName(),
                                        SqlStatementRowLimit(m_pServer), m_TypesMappedToVarChar, m_bAllowUnsigned);
    // This reference is given back in the failure branches below or, after success, by the
    // destructor.
    m_pCommand->AddRef();
    if (m_pTagDatabase == nullptr)
        m_Errors.PrintError("%s", SqlNoDatabaseText);
    else
        m_bSuccess = m_pCommand->Prepare(m_pTagDatabase->GetSqlDataSourceList(), m_Sql, false, &m_Errors);
    std::string refusal;
    if (m_bSuccess) {
        m_CommandId = m_pLink->StorePreparedQuery(m_pCommand, mask.IsMasked(), m_Sql, &refusal);
        // Id 0 is the link's refusal, so a statement that prepared well can still fail here, with
        // the reason in refusal.
        m_bSuccess = m_CommandId != 0;
    }
    if (m_bSuccess) {
        PrintInfo(1, "SQL CommandId = %u", m_CommandId);
    } else if (!refusal.empty()) {
        // A statement that prepared but that the link may not keep.
        m_Errors.PrintError("%s", refusal.c_str());
        PrintError("%s", refusal.c_str());
        m_pCommand->Release();
        m_pCommand = nullptr;
    } else {
        // The client gets the messages through m_Errors as they are; only the copies for the log
        // are masked.
        PrintError("Invalid SQL command");
        if (m_pLog != nullptr)
            for (auto const& entry : m_Errors.GetLogEntries())
                m_pLog->AppendMessage(entry.m_Type, entry.m_Code, mask.MaskMessage(entry.m_Text).c_str(),
                                      static_cast<unsigned>(mask.MaskMessage(entry.m_Text).size()));
        m_pCommand->Release();
        m_pCommand = nullptr;
    }
    return ClientRequestComplete;
}

bool CClientReqDBISqlPrepare::BuildClientReply(CBinaryOutput& out)
{
    // The id is written on failure too, as 0.
    out << m_bSuccess << m_Errors << m_CommandId;
    if (!m_bSuccess)
        return true;
    uint32_t const columns = m_pCommand->GetResultColumnCount();
    out << columns;
    for (uint32_t i = 0; i < columns; ++i) {
        SqlColumn const& column = *m_pCommand->GetResultColumn(i);
        // The qualified call writes just the value type part of the column; the other fields
        // follow one by one.
        column.CSqlValueType::Save(out);
        out << column.m_Flags << column.GetHeading();
        // A column without a table still writes three strings, so that each column has the same
        // number of fields.
        if (column.m_pTable != nullptr)
            out << column.m_pTable->m_Catalog << column.m_pTable->m_Schema << column.m_pTable->m_TableName;
        else
            out << std::string() << std::string() << std::string();
        out << column.m_Name;
    }
    uint32_t const parameters = m_pCommand->GetParameterCount();
    out << parameters;
    for (uint32_t i = 0; i < parameters; ++i) {
        std::string name;
        CSqlValueType type;
        m_pCommand->GetParameter(i, name, type);
        // Same version rule as for the parameters of an execute: at version 8 and below only the
        // type is sent.
        if (m_LinkVersion > 8)
            out << name;
        type.Save(out);
    }
    return true;
}
