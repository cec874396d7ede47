/*
 * Runs a statement prepared on the link, or one a standby passed on as text, and turns the outcome
 * into the reply. ProcessRequest obtains the command and executes it; if that lists no tag
 * commands, the request completes there. Otherwise it returns incomplete,
 * OnQueuedRequestIncomplete posts the first command, and SetAsyncReply takes the completions until
 * the list is done. ReportRefusedWrites then corrects the result before BuildClientReply writes
 * it. The command's reference is held throughout, since the rows are read from it while the reply
 * is built.
 */
#include "ClientReqDBISqlExecute.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "ClientLink.h"
#include "ClientReqDBISqlStatement.h"
#include "Database.h"
#include "SqlCommandOnServer.h"
#include "SqlLogText.h"
#include "TagCompletionCodes.h"
#include "TextOutputString.h"

ClientRequestMetadata const CClientReqDBISqlExecute::g_ReqMetadata_DBISqlExecute = {
    "SQL Execute", 16, MaxBodySize, &CClientReqDBISqlExecute::Create};

CClientReqDBISqlExecute::CClientReqDBISqlExecute(CClientLink* link)
    : CClientReqAsync(g_ReqMetadata_DBISqlExecute, link)
{
}

CClientReqDBISqlExecute::~CClientReqDBISqlExecute()
{
    // Covers both origins of the command: the reference from the link's lookup and the one taken
    // in PrepareRoutedChange.
    if (m_pCommand != nullptr)
        m_pCommand->Release();
}

CClientReq* CClientReqDBISqlExecute::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDBISqlExecute(link);
}

bool CClientReqDBISqlExecute::BuildRoutedChange(CClientLink& link, unsigned char const* body, uint32_t length,
                                                BinaryOutputBuffer& routed)
{
    BinaryInputFromReadOnlyData in(link.GetStringLengthMode(), body, length);
    uint32_t id = 0;
    try {
        in >> id;
    } catch (CBinaryInput::EOFException const&) {
        // A body too short to hold an id is not routed.
        return false;
    }
    SqlCommandOnServer* command = link.LookupPreparedQuery(id);
    if (command == nullptr)
        return false;
    bool const changes = command->IsDataManipulationStatement();
    int32_t const types = command->GetTypesMappedToVarChar();
    bool const allowUnsigned = command->GetAllowUnsigned();
    // The lookup's reference must be given back on both paths below, so what is needed from the
    // command is copied out first.
    command->Release();
    if (!changes)
        return false;
    // The layout must match ReadRoutedChange: text, mapped types, unsigned flag, then the client's
    // execute body unchanged.
    routed << link.GetPreparedQueryText(id) << types << allowUnsigned;
    routed.Write(body, length);
    return true;
}

void CClientReqDBISqlExecute::ReadRoutedChange(uint32_t length, CBinaryInput& in)
{
    m_bRouted = true;
    in >> m_RoutedSql >> m_RoutedTypesMappedToVarChar >> m_bRoutedAllowUnsigned;
    // What remains is an ordinary execute body. Its command id belongs to the standby's link, so
    // here it is used for logging only.
    ReadClientRequest(length, in);
}

bool CClientReqDBISqlExecute::MayLogParameters() const
{
    // A routed statement was not prepared on this link, so its own text decides; otherwise the
    // link is asked by command id.
    if (m_bRouted)
        return !SqlLogMask(m_RoutedSql, SqlTableHasPasswordColumn).IsMasked();
    return m_pLink->MayLogPreparedQueryParameters(m_CommandId);
}

bool CClientReqDBISqlExecute::PrepareRoutedChange()
{
    SqlLogMask const mask(m_RoutedSql, SqlTableHasPasswordColumn);
    if (m_pLog != nullptr && m_LogLevel >= 1)
        m_pLog->PrintMultilineString("SQL passed on by the standby ", mask.GetText().c_str(),
                                     static_cast<unsigned>(mask.GetText().size()));
    if (m_pTagDatabase == nullptr) {
        m_Errors.PrintError("%s", SqlNoDatabaseText);
        return false;
    }
    CClientAccessContext const& client = m_pLink->GetClientAccessContext();
    m_pCommand = new SqlCommandOnServer(client.GetDataFormatSettings(), client.GetCurrentUserName(),
                                        SqlStatementRowLimit(m_pServer), m_RoutedTypesMappedToVarChar,
                                        m_bRoutedAllowUnsigned);
    m_pCommand->AddRef();
    if (m_pCommand->Prepare(m_pTagDatabase->GetSqlDataSourceList(), m_RoutedSql, false, &m_Errors))
        return true;
    // Clearing the pointer keeps the destructor from releasing the same reference twice.
    m_pCommand->Release();
    m_pCommand = nullptr;
    return false;
}

bool CClientReqDBISqlExecute::BuildUnansweredRoutedReply(uint8_t, std::string const& text)
{
    // With the flag false, BuildClientReply stops after the messages and does not touch
    // m_pCommand, which may be null here.
    m_bSuccess = false;
    m_Errors.PrintError("%s", text.c_str());
    m_ReplyBuffer.Clear();
    return BuildClientReply(m_ReplyBuffer);
}

void CClientReqDBISqlExecute::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    uint32_t count = 0;
    in >> m_CommandId >> m_MaxRows >> count;
    // Checked before the resize, so that a count from the wire cannot demand a huge allocation:
    // 4095 passes, 4096 throws.
    if (count >= ParameterLimit)
        throw std::length_error("too many parameters");
    m_Parameters.resize(count);
    for (SqlParameterValue& parameter : m_Parameters) {
        // Older links send no names. At version 8 the value follows directly, and reading a name
        // would shift everything after it.
        if (m_LinkVersion > 8)
            in >> parameter.m_Name;
        parameter.m_Value.LoadValue(m_LinkVersion, in);
    }
}

ClientRequestResult CClientReqDBISqlExecute::ProcessRequest()
{
    PrintInfo(1, "Execute SQL Command %u", m_CommandId);
    if (m_LogLevel >= 1) {
        // The values of a statement that names a password column (or of an
        // unknown one) may be passwords: their types only.
        bool const values = MayLogParameters();
        for (size_t i = 0; i < m_Parameters.size(); ++i) {
            CTextOutputString text;
            m_Parameters[i].m_Value.GetDeclaration(text);
            char const* const value = values ? text.GetCStr() : "(not logged)";
            if (m_Parameters[i].m_Name.empty())
                PrintInfo(1, "\tParameter[%u] = %s", unsigned(i), value);
            else
                PrintInfo(1, "\tParameter[%u] = %s (%s)", unsigned(i), value, m_Parameters[i].m_Name.c_str());
        }
    }
    if (m_bRouted) {
        if (!PrepareRoutedChange()) {
            PrintError("Invalid SQL command passed on by the standby");
            return ClientRequestComplete;
        }
    } else {
        // The lookup's reference passes to m_pCommand and is released by the destructor.
        m_pCommand = m_pLink->LookupPreparedQuery(m_CommandId);
    }
    if (m_pCommand == nullptr) {
        m_Errors.PrintError("Query not found");
        // m_bSuccess is still false, so the reply consists of the flag and this message.
        return ClientRequestComplete;
    }
    // Zero means that the client sets no limit, not that it wants no rows.
    if (m_MaxRows != 0)
        m_pCommand->SetClientAPIMaxRows(m_MaxRows);
    m_bSuccess = m_pCommand->Execute(&m_ClientAccessContext.GetClientTimeZone(), &m_Errors, &m_Commands,
                                     static_cast<uint32_t>(m_Parameters.size()),
                                     m_Parameters.empty() ? nullptr : m_Parameters.data());
    if (!m_bSuccess) {
        PrintError("Error executing SQL Command:");
        if (m_pLog != nullptr && MayLogParameters()) {
            m_Errors.ForwardOutputLog(m_pLog);
        } else if (m_pLog != nullptr) {
            // What is said of a run with passwords may repeat them.
            std::vector<std::string> values;
            // Both the declaration and the display text are collected, because a message may quote
            // a value in either form.
            for (SqlParameterValue const& parameter : m_Parameters) {
                CTextOutputString text;
                parameter.m_Value.GetDeclaration(text);
                values.emplace_back(text.GetCStr());
                CTextOutputString display;
                parameter.m_Value.GetDisplayText(nullptr, display);
                values.emplace_back(display.GetCStr());
            }
            SqlLogMask const mask = SqlLogMask::ForValues(std::move(values));
            for (auto const& entry : m_Errors.GetLogEntries()) {
                std::string const text = mask.MaskMessage(entry.m_Text);
                m_pLog->AppendMessage(entry.m_Type, entry.m_Code, text.c_str(), static_cast<unsigned>(text.size()));
            }
        }
        return ClientRequestComplete;
    }
    // Taken before any tag command has run, so it still counts rows whose write may be refused;
    // ReportRefusedWrites lowers it later.
    m_ModifiedRowCount = m_pCommand->GetModifiedRowCount();
    if (m_Commands.GetCount() == 0 || m_pTagDatabase == nullptr) {
        PrintInfo(1, "SQL Command Executed Successfully for link %d", static_cast<int>(m_LinkId));
        // A SELECT, or a statement that matched no row, changed nothing.
        if (m_ModifiedRowCount > 0)
            NoteChangeMade();
        return ClientRequestComplete;
    }
    // Must be set before returning, as OnQueuedRequestIncomplete posts the command at this index.
    m_Current = 0;
    return ClientRequestIncomplete;
}

void CClientReqDBISqlExecute::OnQueuedRequestIncomplete()
{
    if (m_Current < m_Commands.GetCount())
        PostListedTagCommand(m_Commands, m_Current);
}

bool CClientReqDBISqlExecute::SetAsyncReply(std::string const&, uint8_t completionCode, std::string const& errorText,
                                            TaskQueueReq*)
{
    // False means the reply is not ready yet, so nothing below may run.
    if (!CompleteListedTagCommand(m_Commands, m_Current, completionCode, errorText))
        return false;
    // Must come before the test below and the reply: it can lower the row count and clear the
    // success flag, and both depend on them.
    ReportRefusedWrites();
    if (m_bSuccess && m_ModifiedRowCount > 0)
        NoteChangeMade();
    return BuildClientReply(m_ReplyBuffer);
}

void CClientReqDBISqlExecute::ReportRefusedWrites()
{
    // A row whose write was refused (no Write right, a failed device) did
    // not change: it leaves the count, and its reason goes to the client.
    // When none changed, the statement failed.
    unsigned refused = 0;
    for (unsigned i = 0; i < m_Commands.GetCount(); ++i) {
        CTagCommandList::TagCommand const& command = m_Commands.GetTagCommand(i);
        if (command.m_Result == TagCompletionSuccess)
            continue;
        ++refused;
        if (command.m_Message.empty())
            m_Errors.PrintError("Tag '%s' was not changed: command '%s' ended with code %u", command.m_TagName.c_str(),
                                command.m_CommandName.c_str(), static_cast<unsigned>(command.m_Result));
        else
            m_Errors.PrintError("Tag '%s' was not changed: %s", command.m_TagName.c_str(), command.m_Message.c_str());
    }
    if (refused == 0)
        return;
    // With 5 modified rows and 2 refused writes, 3 remain. The comparison stops at 0, as the
    // unsigned subtraction would wrap if more writes were refused than rows counted.
    m_ModifiedRowCount = m_ModifiedRowCount > refused ? m_ModifiedRowCount - refused : 0;
    // With 3 of 3 refused the statement fails and the reply carries no count or rows; with 2 of 3
    // it stays a success that also lists errors.
    if (refused == m_Commands.GetCount())
        m_bSuccess = false;
    PrintError("SQL Command: %u of %u tag writes refused", refused, m_Commands.GetCount());
}

bool CClientReqDBISqlExecute::BuildClientReply(CBinaryOutput& out)
{
    out << m_bSuccess << m_Errors;
    // A failed request may have no command, so nothing beyond this point may be reached without
    // success.
    if (!m_bSuccess)
        return true;
    if (m_LinkVersion > 4)
        out << m_ModifiedRowCount;
    uint32_t const rows = m_pCommand->GetResultRowCount();
    uint32_t const columns = m_pCommand->GetResultColumnCount();
    out << rows << columns;
    // Result rows are numbered from 1, columns from 0.
    for (uint32_t row = 1; row <= rows; ++row) {
        m_pCommand->MoveToResultRow(row);
        for (uint32_t column = 0; column < columns; ++column) {
            CSqlValue value;
            // Each cell writes something, even when unreadable or null, because the client finds
            // cells by position: 2 rows of 3 columns must give 6 entries.
            if (m_pCommand->GetResultColumnValue(column, value) == SqlColumnValueOk && !value.IsNull())
                value.SaveValue(m_LinkVersion, out);
            else
                out << static_cast<uint8_t>(0);
        }
    }
    return true;
}
