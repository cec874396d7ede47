/*
 * Holds rights as one bit mask for the world and one for each of four zones, tests and merges
 * them, and converts them to and from text such as "World=Refresh, ZoneB=Write+Force". One name
 * table serves both directions, so the names PrintRights writes are those ParseRights reads.
 * Parsing takes tokens from the context and puts back the first one it cannot use, after logging
 * it when it is an error.
 */
#include "SecuritySettingsAccessRights.h"

#include "ParseToken.h"
#include "SecuritySettingsParseContext.h"
#include "UtilityModule.h"

#include "TextOutput.h"

#include <cstring>
#include <strings.h>

// The order of the rows is the order of names in the printed text. A new row is printed and parsed
// without further code, but needs a larger array length.
CSecuritySettingsAccessRights::UserRightMetadata const
    CSecuritySettingsAccessRights::g_UserRightsMetadata[g_UserRightsMetadataLength] = {
        {"Refresh", Refresh, 1},         {"Write", Write, 1},
        {"Force", Force, 1},             {"Acknowledge", Acknowledge, 1},
        {"DisableAlarm", DisableAlarm, 1}, {"DirectWrite", DirectWrite, 1},
        {"WriteFile", WriteFile, 1},     {"Configure", Configure, 0},
};

CSecuritySettingsAccessRights::CSecuritySettingsAccessRights() : m_WorldRights(0), m_ZoneRights{0, 0, 0, 0} {}

CSecuritySettingsAccessRights::CSecuritySettingsAccessRights(uint32_t worldRights)
    : m_WorldRights(worldRights), m_ZoneRights{0, 0, 0, 0}
{
}

void CSecuritySettingsAccessRights::Reset()
{
    m_WorldRights = 0;
    for (uint32_t& zone : m_ZoneRights)
        zone = 0;
}

bool CSecuritySettingsAccessRights::SetZoneRights(uint32_t zone, uint32_t rights)
{
    if (zone >= ZoneCount)
        return false;
    m_ZoneRights[zone] = rights;
    return true;
}

uint32_t CSecuritySettingsAccessRights::GetZoneRights(uint32_t zone) const
{
    return zone < ZoneCount ? m_ZoneRights[zone] : 0;
}

// One common bit is enough: a mask of two rights gives true when either is held. World rights
// apply to each zone, so for an index of 4 or more they alone decide.
bool CSecuritySettingsAccessRights::HasPrivilege(uint8_t zone, uint32_t mask) const
{
    if ((m_WorldRights & mask) != 0)
        return true;
    return zone < ZoneCount && (m_ZoneRights[zone] & mask) != 0;
}

void CSecuritySettingsAccessRights::Merge(CSecuritySettingsAccessRights const& other)
{
    m_WorldRights |= other.m_WorldRights;
    for (unsigned i = 0; i < ZoneCount; ++i)
        m_ZoneRights[i] |= other.m_ZoneRights[i];
}

bool CSecuritySettingsAccessRights::operator==(CSecuritySettingsAccessRights const& other) const
{
    if (m_WorldRights != other.m_WorldRights)
        return false;
    for (unsigned i = 0; i < ZoneCount; ++i) {
        if (m_ZoneRights[i] != other.m_ZoneRights[i])
            return false;
    }
    return true;
}

char const* CSecuritySettingsAccessRights::RightsMaskText(uint32_t mask, char* buffer)
{
    if (mask == Full) {
        std::strcpy(buffer, "Full");
        return buffer;
    }
    buffer[0] = '\0';
    size_t length = 0;
    for (UserRightMetadata const& row : g_UserRightsMetadata) {
        if ((mask & row.m_Mask) == 0)
            continue;
        size_t const nameLength = std::strlen(row.m_pName);
        // The eight names joined by "+" fit easily; the check keeps it so.
        if (length + nameLength + 2 > RightsMaskTextSize)
            break;
        // For Write and Force the first round leaves "Write" and length 5; the second puts '+' at
        // 5 and copies "Force" with its NUL to 6, giving length 11. The copied NUL keeps the text
        // terminated after each round.
        if (length > 0)
            buffer[length++] = '+';
        std::memcpy(buffer + length, row.m_pName, nameLength + 1);
        length += nameLength;
    }
    // Unnamed bits have no text; writing nothing would make "World=", which
    // the parser refuses, so a mask without named rights reads back as None.
    if (length == 0)
        std::strcpy(buffer, "None");
    return buffer;
}

void CSecuritySettingsAccessRights::PrintRights(CTextOutput& out) const
{
    char text[RightsMaskTextSize];
    out.Print("World=%s", RightsMaskText(m_WorldRights, text));
    for (unsigned i = 0; i < ZoneCount; ++i) {
        if (m_ZoneRights[i] != 0)
            out.Print(", Zone%lc=%s", wint_t(L'A' + i), RightsMaskText(m_ZoneRights[i], text));
    }
}

bool CSecuritySettingsAccessRights::ParseRights(CSecuritySettingsParseContext& context)
{
    for (;;) {
        if (!ParseZoneAndRights(context))
            return false;
        CParseToken token;
        // A comma announces another zone; the token that ends the list goes back for the caller to
        // read.
        if (context.GetToken(token) != ',') {
            context.ReplaceToken(std::move(token));
            return true;
        }
    }
}

bool CSecuritySettingsAccessRights::ParseZoneAndRights(CSecuritySettingsParseContext& context)
{
    CParseToken token;
    context.GetToken(token);
    uint32_t const zone = ZoneFromParseToken(token);
    if (zone == InvalidZoneToken) {
        context.LogTokenError(token, g_LibModule, ZVLIB_MSG_RIGHTS_ZONE_INVALID, token.Text().c_str());
        context.ReplaceToken(std::move(token));
        return false;
    }
    if (context.GetToken(token) != '=') {
        context.LogUnexpectedTokenError(token, "=");
        context.ReplaceToken(std::move(token));
        return false;
    }
    // Collected in a local and stored after the last name, so an error midway leaves the old mask.
    // Storing assigns: when a text names a zone twice, the later list replaces the earlier one.
    uint32_t rights = 0;
    for (;;) {
        context.GetToken(token);
        uint32_t right = 0;
        if (!RightsFromParseToken(token, right)) {
            context.LogUnexpectedTokenError(token, "User Right");
            context.ReplaceToken(std::move(token));
            return false;
        }
        rights |= right;
        if (context.GetToken(token) != '+') {
            context.ReplaceToken(std::move(token));
            break;
        }
    }
    if (zone == 0)
        m_WorldRights = rights;
    else
        m_ZoneRights[zone - 1] = rights;
    return true;
}

uint32_t CSecuritySettingsAccessRights::ZoneFromParseToken(CParseToken const& token)
{
    std::string const& text = token.Text();
    // "World" and "Zone" plus a letter both have five characters; the length check also guarantees
    // that text[4] below is a character of the token.
    if (token.Type() != ParseTokenIdentifier || text.size() != 5)
        return InvalidZoneToken;
    if (strcasecmp(text.c_str(), "World") == 0)
        return 0;
    if (strncasecmp(text.c_str(), "Zone", 4) != 0)
        return InvalidZoneToken;
    // Clearing bit 0x20 turns a small ASCII letter into its capital. For ZoneC the result is 2 + 1
    // = 3, as 0 stands for World; ParseZoneAndRights subtracts the 1 again and stores in
    // m_ZoneRights[2].
    char const letter = char(text[4] & ~0x20);
    if (letter < 'A' || letter > 'D')
        return InvalidZoneToken;
    return uint32_t(letter - 'A') + 1;
}

bool CSecuritySettingsAccessRights::RightsFromParseToken(CParseToken const& token, uint32_t& rights)
{
    if (token.Type() != ParseTokenIdentifier)
        return false;
    // Full and None have no row in the table, so they are compared separately. rights is written
    // only when the result is true.
    if (token.EqualIdentifier("Full")) {
        rights = Full;
        return true;
    }
    if (token.EqualIdentifier("None")) {
        rights = None;
        return true;
    }
    for (UserRightMetadata const& row : g_UserRightsMetadata) {
        if (token.EqualIdentifier(row.m_pName)) {
            rights = row.m_Mask;
            return true;
        }
    }
    return false;
}
