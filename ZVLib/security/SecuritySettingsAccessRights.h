#pragma once

// The rights of one user: a world mask that holds in every rights zone and
// one mask for each of the zones A to D. A mask is a set of right bits
// (Refresh, Write, ... Configure); "Full" is every bit, "None" no bit.
// Also the rights list of the text rights file ("World=Refresh+Write,
// ZoneB=Force").

#include "ZVLibExport.h"

#include <cstdint>

class CParseToken;
class CSecuritySettingsParseContext;
class CTextOutput;

class ZVLIB_API CSecuritySettingsAccessRights {
public:
    // The right bits. Configure is bit 8; bit 7 has no name.
    static constexpr uint32_t None = 0;
    static constexpr uint32_t Refresh = 0x1;
    static constexpr uint32_t Write = 0x2;
    static constexpr uint32_t Force = 0x4;
    static constexpr uint32_t Acknowledge = 0x8;
    static constexpr uint32_t DisableAlarm = 0x10;
    static constexpr uint32_t DirectWrite = 0x20;
    static constexpr uint32_t WriteFile = 0x40;
    static constexpr uint32_t Configure = 0x100;
    static constexpr uint32_t Full = 0xFFFFFFFF;
    // Every bit that lets a user change something (all but Refresh).
    static constexpr uint32_t ChangeRights = ~Refresh;

    static constexpr unsigned ZoneCount = 4;
    // ZoneFromParseToken: 0 is the world, 1 to 4 the zones A to D.
    static constexpr uint32_t InvalidZoneToken = 0xFFFFFFFF;
    // Size of the buffer RightsMaskText writes into.
    static constexpr unsigned RightsMaskTextSize = 256;

    // One named right: its name in the rights file, its mask and a flag the
    // library does not read.
    struct UserRightMetadata {
        char const* m_pName;
        uint32_t m_Mask;
        uint32_t m_Flag;
    };
    static constexpr unsigned g_UserRightsMetadataLength = 8;
    // Refresh, Write, Force, Acknowledge, DisableAlarm, DirectWrite,
    // WriteFile, Configure, in this order.
    static UserRightMetadata const g_UserRightsMetadata[g_UserRightsMetadataLength];

    // All five masks 0.
    CSecuritySettingsAccessRights();
    // The world mask as given, the zones 0.
    explicit CSecuritySettingsAccessRights(uint32_t worldRights);

    void Reset();
    void SetWorldRights(uint32_t rights) { m_WorldRights = rights; }
    // False, changing nothing, when zone is above 3.
    bool SetZoneRights(uint32_t zone, uint32_t rights);
    uint32_t GetWorldRights() const { return m_WorldRights; }
    // The mask of zone 0 (A) to 3 (D); 0 for any other zone.
    uint32_t GetZoneRights(uint32_t zone) const;

    // True when mask shares a bit with the world mask or with the mask of
    // zone index `zone` (0 = A .. 3 = D; other indexes only see the world).
    bool HasPrivilege(uint8_t zone, uint32_t mask) const;
    // ORs the other's world mask and each of its zone masks into this one.
    void Merge(CSecuritySettingsAccessRights const& other);

    bool operator==(CSecuritySettingsAccessRights const& other) const;
    bool operator!=(CSecuritySettingsAccessRights const& other) const { return !(*this == other); }

    // "Full" for 0xFFFFFFFF, "None" for 0, else the names of the named rights
    // in the mask, in table order, joined by "+" ("None" when the mask holds
    // only unnamed bits, which have no text). Writes into buffer
    // (RightsMaskTextSize bytes) and returns it.
    static char const* RightsMaskText(uint32_t mask, char* buffer);
    // "World=<text>", then ", Zone<letter>=<text>" for each zone A to D whose
    // mask is not 0.
    void PrintRights(CTextOutput& out) const;

    // The rights list of the text format: assignments separated by ",".
    // The token that ends the list is put back. False after a logged error
    // (the offending token is put back).
    bool ParseRights(CSecuritySettingsParseContext& context);
    // One assignment: zone "=" right { "+" right }. Replaces that zone's mask.
    bool ParseZoneAndRights(CSecuritySettingsParseContext& context);
    // 0 for "World", 1 to 4 for "ZoneA" to "ZoneD" (any case, exactly five
    // characters), InvalidZoneToken for anything else.
    static uint32_t ZoneFromParseToken(CParseToken const& token);
    // "Full", "None" or a right's name (any case): true with its mask.
    static bool RightsFromParseToken(CParseToken const& token, uint32_t& rights);

private:
    uint32_t m_WorldRights;
    uint32_t m_ZoneRights[ZoneCount];
};
