/*
 * Turns the error codes of FINS, FINS/TCP and Host Link into readable text. A FINS end code is
 * first extracted from a received frame, then split into main and sub code and looked up in a
 * two-level table; the other two protocols use flat switches. A code without an entry still gives
 * a message that shows its number, so an unfamiliar reply stays diagnosable.
 */
#include "OmronErrors.h"

#include "IORxFrame.h"

#include <vector>

namespace {

struct FinsMainCode {
    char const* m_Text;
    std::vector<char const*> m_SubCodes;
};

// Indexed by main code 0x00-0x26; "???" marks a sub code without meaning.
std::vector<FinsMainCode> const& FinsMainCodes()
{
    // Built once on first use and constant afterwards, so the returned reference stays valid and
    // can be read by several threads.
    static std::vector<FinsMainCode> const table = [] {
        // The 0x27 rows cover indexes 0x00 to 0x26. Rows not assigned below, such as 0x06, keep an
        // empty sub code list, so each of their sub codes is reported as unknown. A main code
        // above 0x26 needs a larger count here.
        std::vector<FinsMainCode> rows(0x27, FinsMainCode{"", {}});
        // The only row whose sub code 0 has a meaning; the others start with the placeholder.
        rows[0x00] = {"Normal completion", {"Normal completion", "Service cancelled"}};
        rows[0x01] = {"Local node error",
                      {"???", "Local node not in network", "Token timeout", "Retries failed", "Too many send frames",
                       "Node address range error", "Node address duplication"}};
        rows[0x02] = {"Destination node error",
                      {"???", "Destination node not in network", "Unit missing", "Third node missing",
                       "Destination node busy", "Response timeout"}};
        rows[0x03] = {"Controller error",
                      {"???", "Communication controller error", "CPU Unit error", "Controller error",
                       "Unit number error"}};
        rows[0x04] = {"Service unsupported", {"???", "Undefined command", "Not supported by model/version"}};
        rows[0x05] = {"Routing table error",
                      {"???", "Destination address setting error", "No routing tables", "Routing table error",
                       "Too many relays"}};
        rows[0x10] = {"Command format error",
                      {"???", "Command too long", "Command too short", "Elements/data don't match",
                       "Command format error", "Header error"}};
        // Position gives the sub code: index 3 is "Address range error", so end code 0x1103 reads
        // that way, and the last entry is 0x0C.
        rows[0x11] = {"Parameter error",
                      {"???", "Area classification missing", "Access size error", "Address range error",
                       "Address range exceeded", "???", "Program missing", "???", "???", "Relational error",
                       "Duplicate data address", "Response too long", "Parameter error"}};
        rows[0x20] = {"Read not possible",
                      {"???", "???", "Protected", "Table missing", "Program missing", "File missing",
                       "Data missmatch"}};
        rows[0x21] = {"Write not possible",
                      {"???", "Read-only", "Protected", "Cannot register", "???", "Program missing", "File missing",
                       "File name already exists", "Cannot change"}};
        rows[0x22] = {"Not executable in current mode",
                      {"???", "Not possible during execution", "Not possible while running",
                       "Wrong PLC mode (PROGRAM)", "Wrong PLC mode (DEBUG)", "Wrong PLC mode (MONITOR)",
                       "Wrong PLC mode (RUN)", "Specified node not polling node", "Step cannot be executed"}};
        rows[0x23] = {"No such device", {"???", "File device missing", "Memory missing", "Clock missing"}};
        rows[0x24] = {"Cannot start/stop", {"???", "Table missing"}};
        // The longest row, running to sub code 0x10. "Memory error" stands at both 0x02 and 0x0F,
        // so the text alone doesn't tell the two apart; the printed code does.
        rows[0x25] = {"Unit errors",
                      {"???", "???", "Memory error", "I/O setting error", "Too many I/O points", "CPU bus error",
                       "I/O duplication", "I/O bus error", "???", "SYSMAX BUS/2 error", "CPU Bus Unit error", "???",
                       "???", "SYSMAX Bus No duplication", "???", "Memory error", "SYSMAX BUS terminator missing"}};
        rows[0x26] = {"Command error",
                      {"???", "No protection", "Incorrect password", "???", "Protected", "Service already executing",
                       "Service stopped", "No execution right", "Settings not complete", "Necessary items not set",
                       "Number already defined", "Error will not clear"}};
        return rows;
    }();
    return table;
}

// The codes are sparse (1 to 3, then 0x20 to 0x25), hence a switch instead of a table. The results
// are string literals, so nobody has to free them.
char const* FinsTcpMeaning(uint32_t code)
{
    switch (code) {
    case 0x01:
        return "The header is not 'FINS' (ASCII code)";
    case 0x02:
        return "The data length is too long";
    case 0x03:
        return "The command is not supported";
    case 0x20:
        return "All connections are in use";
    case 0x21:
        return "The specified node is already connected";
    case 0x22:
        return "Attempt to access a protected node from an unspecified IP address";
    case 0x23:
        return "The client FINS node address is out of range";
    case 0x24:
        return "The same FINS node address is being used by the client and server";
    case 0x25:
        return "All the node addresses available for allocation have been used";
    default:
        return "Unknown error";
    }
}

// The case labels are hexadecimal: 0x13 is "FCS error", not decimal 13.
char const* HostLinkMeaning(uint8_t code)
{
    switch (code) {
    case 0x01:
        return "Not executable in RUN mode";
    case 0x02:
        return "Not executable in MONITOR mode";
    case 0x03:
        return "UM write-protected";
    case 0x04:
        return "Address over";
    case 0x0B:
        return "Not executable in PROGRAM mode";
    case 0x13:
        return "FCS error";
    case 0x14:
        return "Format error";
    case 0x15:
        return "Entry number data error";
    case 0x16:
        return "Command not supported";
    case 0x18:
        return "Frame length error";
    case 0x19:
        return "Not executable";
    case 0x20:
        return "Could not create I/O table";
    case 0x21:
        return "Not executable due to CPU Unit CPU error";
    case 0x23:
        return "User memory protected";
    default:
        return "Unknown error";
    }
}

constexpr size_t MaxTextLength = 256;

} // namespace

COmronErrorFinsEndCode COmronErrorFinsEndCode::ExtractEndCode(IORxFrame const& frame, unsigned int offset,
                                                              unsigned int& length)
{
    // The end code is big-endian. Its top bit says that two more bytes follow, which are passed on
    // as the relay details. For the bytes 82 05 03 0A the code is 0x8205, length becomes 4 and the
    // extra values are 3 and 10; for 01 05 length is 2. The caller can find the data behind the
    // end code at offset + length.
    uint16_t const code = frame.GetUint16BE(offset);
    length = 2;
    if ((code & 0x8000) == 0)
        return COmronErrorFinsEndCode(code);
    length = 4;
    return COmronErrorFinsEndCode(code, frame.GetUint8(offset + 2), frame.GetUint8(offset + 3));
}

void COmronErrorFinsEndCode::GetErrorText(std::string& text) const
{
    std::string body;
    std::vector<FinsMainCode> const& table = FinsMainCodes();
    uint8_t const main = GetMainCode();
    uint8_t const sub = GetSubCode();
    // The main code is checked against the table before any row is indexed. Main code 0x27 gives
    // "Unknown MainCode 27", while main code 0x24 with sub code 2 gives "Cannot start/stop,
    // Unknown SubCode 02".
    if (main >= table.size()) {
        body = FormatBoundedText(TextSize, "Unknown MainCode %02X", main);
    } else if (sub < table[main].m_SubCodes.size()) {
        body = table[main].m_SubCodes[sub];
    } else {
        body = FormatBoundedText(TextSize, "%s, Unknown SubCode %02X", table[main].m_Text, sub);
    }
    // The two CPU error flags are tested on the whole code, independently of the lookup. Both can
    // be set at once, and they can accompany a normal completion, so they are appended to the text
    // instead of replacing it.
    if ((m_Code & 0x0080) != 0)
        body += ", Fatal CPU Error";
    if ((m_Code & 0x0040) != 0)
        body += ", Non Fatal CPU Error";
    if (IsRelayError())
        body += FormatBoundedText(TextSize, ", Network Relay Error: Network %u, Node %u",
                                  static_cast<unsigned int>(m_RelayNetwork), static_cast<unsigned int>(m_RelayNode));
    // The full 16-bit code is printed, with its flag and relay bits, so 0x0105 becomes "FINS
    // EndCode 0105: Node address range error".
    text = FormatBoundedText(TextSize, "FINS EndCode %04hX: %s", static_cast<unsigned short>(m_Code), body.c_str());
}

void COmronErrorFinsTcp::GetErrorText(std::string& text) const
{
    // Formatting gets twice the limit so that an overlong text can be recognised by its size. It
    // is then cut to 253 characters plus "...", exactly 256. The present meanings stay well below
    // that.
    text = FormatBoundedText(MaxTextLength * 2, "FinsTcpError %02X: %s", m_Code, FinsTcpMeaning(m_Code));
    if (text.size() > MaxTextLength)
        text = text.substr(0, MaxTextLength - 3) + "...";
}

void COmronErrorHostLinkEndCode::GetErrorText(std::string& text) const
{
    // No ellipsis step is needed here, since the longest Host Link meaning is far shorter than the
    // limit.
    text = FormatBoundedText(MaxTextLength + 1, "Host Link EndCode %02X: %s", static_cast<unsigned int>(m_Code),
                             HostLinkMeaning(m_Code));
}
