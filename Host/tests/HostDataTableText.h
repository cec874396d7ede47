#pragma once

// Data tables for the host's pair tests: the configuration text of a
// DatabaseTable tag whose table has the columns Name VARCHAR(16) and Qty
// DINT (its rows given), and SQL statements run on a host as a client runs
// them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "BinaryOutputToTextOutput.h"
#include "DatabaseTableMetadata.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestNativeClient.h"
#include "ZVTestSqlRequests.h"

namespace host_tables {

using NameQtyRows = std::vector<std::pair<std::string, int32_t>>;

// A table's image as a table file of an older build holds it (version 69,
// without check values): the columns Name VARCHAR(nameBytes) and Qty DINT,
// then the rows (name, quantity).
inline std::string NameQtyTableImage(unsigned nameBytes, NameQtyRows const& rows = {})
{
    DatabaseTableMetadata columns;
    DatabaseTableMetadata::Column& text = columns.AddNewColumn();
    text.m_Name.SetRegularIdentifier("Name");
    text.m_Type = CSqlValueType(ET_STRING, nameBytes);
    DatabaseTableMetadata::Column& quantity = columns.AddNewColumn();
    quantity.m_Name.SetRegularIdentifier("Qty");
    quantity.m_Type = CSqlValueType(ET_DINT);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << uint16_t(69);
    columns.SaveDatabaseTableMetadata(69, out);
    out.WriteInt64(1);
    for (auto const& [cell, qty] : rows) {
        // The slot's mark, then each cell's presence byte and value: the
        // string as its length (two bytes) and its bytes, the DINT in four.
        std::vector<unsigned char> slot(1 + 1 + 2 + nameBytes + 1 + 4, 0);
        slot[0] = 0xF1;
        slot[1] = 0xFF;
        size_t const length = std::min<size_t>(cell.size(), nameBytes);
        slot[2] = static_cast<unsigned char>(length);
        std::copy(cell.begin(), cell.begin() + static_cast<long>(length), slot.begin() + 4);
        slot[4 + nameBytes] = 0xFF;
        for (unsigned i = 0; i < 4; ++i)
            slot[5 + nameBytes + i] = static_cast<unsigned char>(static_cast<uint32_t>(qty) >> (8 * i));
        out.Write(slot.data(), static_cast<unsigned>(slot.size()));
    }
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    return std::string(reinterpret_cast<char const*>(bytes.get()), out.GetTotalDataSize());
}

// The bytes as a configuration text writes them.
inline std::string Base64(std::string const& bytes)
{
    CTextOutputString text;
    BinaryOutputToTextOutput out(BinaryStringLength7Bit, text, TextToBinaryBase64, true);
    out.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    out.FlushFinalOutput();
    return text.GetString();
}

// The tag's line in a configuration text: DatabaseTable "<name>", exposed to
// SQL as DatabaseTable.<name>, holding the rows (name, quantity) in the
// image an older build's text gives (without check values).
inline std::string NameQtyTableTag(std::string const& name, NameQtyRows const& rows = {})
{
    return "    DatabaseTable \"" + name + "\" SQLTableName:='" + name + "' UserDefinedTable:=[" +
           Base64(NameQtyTableImage(16, rows)) + "];\n";
}

struct SqlOutcome {
    bool answered = false;  // a reply came
    bool ok = false;        // the statement succeeded
    uint32_t modified = 0;  // rows it changed
    std::string messages;
    std::vector<std::string> rows;  // sorted, each as its cells' literals joined by "|"
    std::vector<std::vector<CValue>> cells;  // as the server sent them, in its order
};

// The statement prepared and executed on the client's link.
inline SqlOutcome RunSql(ZVTestNativeClient& client, std::string const& sql)
{
    SqlOutcome outcome;
    ZVTestSqlPrepare prepare(sql);
    if (!client.Link().ProcessRequestUntilComplete(&prepare)) {
        outcome.messages = client.Log();
        return outcome;
    }
    if (!prepare.GetSuccess()) {
        outcome.answered = true;
        outcome.messages = prepare.Messages();
        return outcome;
    }
    ZVTestSqlExecute execute(prepare.m_Id);
    if (!client.Link().ProcessRequestUntilComplete(&execute)) {
        outcome.messages = "no reply: " + client.Log();
        return outcome;
    }
    ZVTestSqlDrop drop(prepare.m_Id);
    if (!client.Link().ProcessRequestUntilComplete(&drop)) {
        outcome.messages = "no reply to the drop: " + client.Log();
        return outcome;
    }
    outcome.answered = true;
    outcome.ok = execute.GetSuccess();
    outcome.modified = execute.m_Modified;
    outcome.messages = execute.Messages();
    outcome.rows = execute.TextRows();
    outcome.cells = execute.m_Rows;
    std::sort(outcome.rows.begin(), outcome.rows.end());
    return outcome;
}

// A guest's statement on the host at root and port.
inline SqlOutcome GuestRunsSql(std::string const& root, int port, std::string const& sql)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return {false, false, 0, client.Log(), {}, {}};
    return RunSql(client, sql);
}

}  // namespace host_tables
