/*
 * Turns two kinds of identity reply into one set of fields: a diagnostic-status reply is decoded
 * by family table, by Logix layout or by name prefix, and a CIP identity reply by name prefix
 * alone. The resulting model type then drives the capability flags, the configuration file type
 * and the display text. Series and revision stay at 255 on paths that do not read them, and the
 * formatter leaves out such values. The extended class keeps a second identity for a gateway and
 * joins both display texts.
 */
#include "AllenBradleyModelIdentity.h"

#include "IORxFrame.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct ABFamilyRow {
    uint8_t m_Code;
    char const* m_Name;
    // Index of the series/revision byte in the reply.
    uint8_t m_SeriesByte;
    uint32_t m_ModelType;
};

// Sorted by code.
constexpr ABFamilyRow ABFamilyTable[] = {
    {0x00, "PLC", 8, ABModelPLC},
    {0x01, "PLC-2", 8, ABModelPLC2},
    {0x02, "PLC-2/20 (LP1)", 8, ABModelPLC2},
    {0x03, "Mini-PLC-2", 8, ABModelPLC2},
    {0x04, "PLC-3", 8, ABModelPLC3},
    {0x05, "PLC-2/20 (LP2)", 8, ABModelPLC2},
    {0x06, "PLC-2/02, 2/15, 2/16, or 2/17", 8, ABModelPLC2},
    {0x07, "PLC-2/30", 8, ABModelPLC2},
    {0x08, "PLC-4 Microtrol", 8, ABModelPLC5},
    {0x0B, "1785-LT (PLC-5/15)", 6, ABModelPLC5},
    {0x0C, "6008-LTV (PLC-5 VME)", 6, ABModelPLC5},
    {0x0F, "Computer", 8, ABModelPLC},
    {0x13, "1785-LT3 (PLC-5/12)", 7, ABModelPLC5},
    {0x14, "1785-LT2 (PLC-5/25)", 7, ABModelPLC5},
    {0x15, "1785-L40B (PLC-5/40)", 7, ABModelPLC5},
    {0x22, "1785-LT4 (PLC-5/10)", 7, ABModelPLC5},
    {0x23, "1785-L60B (PLC-5/60)", 7, ABModelPLC5},
    {0x28, "1785-L40L (PLC-5/40)", 7, ABModelPLC5},
    {0x29, "1785-L60L (PLC-5/60)", 7, ABModelPLC5},
    {0x31, "1785-L11B (PLC-5/11)", 7, ABModelPLC5},
    {0x32, "1785-L20B (PLC-5/20)", 7, ABModelPLC5},
    {0x33, "1785-L30B (PLC-5/30)", 7, ABModelPLC5},
    {0x4A, "1785-L20E (PLC-5/20E)", 7, ABModelPLC5},
    {0x4B, "1785-L40E (PLC-5/40E)", 7, ABModelPLC5},
    {0x55, "1785-L80B (PLC-5/25)", 7, ABModelPLC5},
    {0x59, "1785-L80E (PLC-5/80E)", 7, ABModelPLC5},
};

constexpr unsigned int ABMinimumDiagnosticStatus = 16;
constexpr uint8_t ABNibbleEscape = 14;
// With both nibbles escaped the series byte is at 4 and the name at 5 to 15, so 11 characters end
// exactly at the 16-byte minimum. A longer name needs a larger minimum.
constexpr unsigned int ABPCCCNameLength = 11;
// The Logix answer to the diagnostic status: its name length at 18, the
// name from 19.
constexpr unsigned int ABLogixNameLengthAt = 18;
// The CIP identity object: product name length at 14, the name from 15.
constexpr unsigned int ABCIPNameLengthAt = 14;

// Case-sensitive. A text shorter than the prefix compares unequal, so an empty name matches none
// of the prefixes used here.
bool StartsWith(std::string const& text, char const* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Does no range check of its own: callers must first prove that offset + count lies within the
// reply. Zero bytes inside the range stay in the string.
std::string ReadText(IORxFrame const& data, unsigned int offset, unsigned int count)
{
    std::string text(count, '\0');
    if (count != 0)
        data.GetBytes(offset, count, reinterpret_cast<unsigned char*>(text.data()));
    return text;
}

} // namespace

void AllenBradleyModelIdentity::ResetIdentity()
{
    *this = AllenBradleyModelIdentity();
}

bool AllenBradleyModelIdentity::ExtractModelFromDiagnosticStatusResponse(IORxFrame const& data)
{
    unsigned int const length = data.GetLength();
    if (length < ABMinimumDiagnosticStatus) {
        m_ProcessorType = 0;
        m_FamilyCode = 0;
        m_ModelName = "Unknown";
        return true;
    }
    // With 16 bytes every index below stays inside the reply: the escapes
    // move the series byte to at most 4 and the name to at most 15.
    uint8_t const type = data.GetUint8(1);
    // Index of the first byte not yet consumed; each escape moves it on by one. Type 0x4E takes
    // the processor type from byte 2 and family 4 from the high nibble, leaving next at 3. Type
    // 0xEE takes them from bytes 2 and 3, leaving next at 4.
    unsigned int next = 2;
    m_ProcessorType = type & 0x0F;
    if (m_ProcessorType == ABNibbleEscape) {
        m_ProcessorType = data.GetUint8(2);
        next = 3;
    }
    m_FamilyCode = type >> 4;
    if (m_FamilyCode == ABNibbleEscape)
        m_FamilyCode = data.GetUint8(next++);

    auto const row = std::lower_bound(std::begin(ABFamilyTable), std::end(ABFamilyTable), m_FamilyCode,
                                      [](ABFamilyRow const& r, uint8_t code) { return r.m_Code < code; });
    // lower_bound gives the first row whose code is not smaller, so a code absent from the table
    // lands on a neighbour: 0x09 stops at the row for 0x0B. The equality test rejects that.
    if (row != std::end(ABFamilyTable) && row->m_Code == m_FamilyCode) {
        uint8_t const version = data.GetUint8(row->m_SeriesByte);
        // High nibble is the series and low nibble the revision, both counted from 0: 0x21 is
        // shown as Series C, Rev B.
        m_Series = version >> 4;
        m_Revision = version & 0x0F;
        m_ModelName = row->m_Name;
        m_ModelType = row->m_ModelType;
        m_SupportsConfigFile = 0;
        return true;
    }
    m_SupportsConfigFile = 1;
    // The length must match exactly: a 10-character name means byte 18 holds 10 and the reply has
    // 29 bytes. The test for 19 bytes comes first because only 16 are assured here, and byte 18
    // must exist before it is read. A reply that fails any part is decoded as a PCCC name below.
    if (type == 0xEE && data.GetUint16LE(4) == 1 && (data.GetUint16LE(6) == 14 || data.GetUint16LE(6) == 12) &&
        length >= ABLogixNameLengthAt + 1 && length == ABLogixNameLengthAt + 1u + data.GetUint8(ABLogixNameLengthAt)) {
        m_ModelType = ABModelLogix;
        m_ModelName = ReadText(data, ABLogixNameLengthAt + 1, data.GetUint8(ABLogixNameLengthAt));
        return true;
    }
    uint8_t const version = data.GetUint8(next);
    m_Series = version >> 4;
    m_Revision = version & 0x0F;
    std::string name = ReadText(data, next + 1, ABPCCCNameLength);
    // The explicit length 2 puts the zero byte in the set of padding characters. For a name of
    // padding only, find_last_not_of returns npos, which wraps to 0 when 1 is added, so the whole
    // text is erased.
    name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
    m_ModelName = name;
    if (StartsWith(name, "5/"))
        m_ModelType = ABModelSLC;
    else if (StartsWith(name, "1761 Micro"))
        m_ModelType = ABModelMicroLogix1000;
    else if (StartsWith(name, "1762-"))
        m_ModelType = ABModelMicroLogix1200;
    else if (StartsWith(name, "1763-"))
        m_ModelType = ABModelMicroLogix1100;
    else if (StartsWith(name, "1766-"))
        m_ModelType = ABModelMicroLogix1400;
    else
        m_ModelType = ABModelOtherPCCC;
    // Relies on the enum's numbering: SLC to MicroLogix 1400 are the consecutive values 6 to 10. A
    // model type inserted between them would gain this flag too.
    if (m_ModelType >= ABModelSLC && m_ModelType <= ABModelMicroLogix1400)
        m_SupportsProtectedTypedLogical = 1;
    return true;
}

bool AllenBradleyModelIdentity::ExtractModelFromCIPGetObjectIdentityResponse(IORxFrame const& data)
{
    // Both length checks come before the first assignment, so a rejected reply leaves the identity
    // unchanged. Bytes after the name are accepted, unlike in the Logix diagnostic reply.
    if (data.GetLength() <= ABCIPNameLengthAt)
        return false;
    unsigned int const count = data.GetUint8(ABCIPNameLengthAt);
    if (data.GetLength() < ABCIPNameLengthAt + 1 + count)
        return false;
    m_ModelName = ReadText(data, ABCIPNameLengthAt + 1, count);
    if (StartsWith(m_ModelName, "1747-"))
        m_ModelType = ABModelSLC;
    else if (StartsWith(m_ModelName, "1761-NET"))
        m_ModelType = ABModelNetGateway;
    else if (StartsWith(m_ModelName, "1763-"))
        m_ModelType = ABModelMicroLogix1100;
    else if (StartsWith(m_ModelName, "1766-"))
        m_ModelType = ABModelMicroLogix1400;
    else if (StartsWith(m_ModelName, "2080-"))
        m_ModelType = ABModelMicro800;
    else
        m_ModelType = ABModelLogix;
    // MicroLogix 1000 and 1200 are not listed because the prefixes above never yield them.
    switch (m_ModelType) {
    case ABModelSLC:
    case ABModelNetGateway:
    case ABModelMicroLogix1100:
    case ABModelMicroLogix1400:
        m_SupportsProtectedTypedLogical = 1;
        break;
    default:
        break;
    }
    m_SupportsConfigFile = 1;
    return true;
}

std::string AllenBradleyModelIdentity::FormatModelNameForDisplay() const
{
    // Each part is added only when it fits whole, terminator included: a
    // cut " Series " would name no series.
    constexpr size_t Room = DisplayNameSize - 1;
    std::string text = m_ModelName.substr(0, Room);
    // 9 is " Series " plus its letter and 6 is " Rev " plus its letter. With 32 characters of
    // room, a name of up to 17 gets both parts and one of up to 23 gets the series. At 24 to 26
    // the series is dropped but the revision still fits.
    if (m_Series < 26 && text.size() + 9 <= Room) {
        text += " Series ";
        text += static_cast<char>('A' + m_Series);
    }
    if (m_Revision < 26 && text.size() + 6 <= Room) {
        text += " Rev ";
        text += static_cast<char>('A' + m_Revision);
    }
    return text;
}

uint8_t AllenBradleyModelIdentity::GetConfigFileType() const
{
    switch (m_ModelType) {
    case ABModelMicroLogix1000:
        return 0;
    case ABModelSLC:
        return 1;
    case ABModelMicroLogix1400:
        return 3;
    default:
        return 2;
    }
}

// Hides the base method, which is not virtual: a call through a base reference resets only the
// PLC's part and keeps the gateway.
void AllenBradleyModelIdentityEx::ResetIdentity()
{
    AllenBradleyModelIdentity::ResetIdentity();
    m_bViaGateway = 0;
    m_Gateway.ResetIdentity();
}

std::string AllenBradleyModelIdentityEx::FormatModelInformation() const
{
    if (!IsViaGateway())
        return FormatModelNameForDisplay();
    return FormatModelNameForDisplay() + " via " + m_Gateway.FormatModelNameForDisplay();
}
