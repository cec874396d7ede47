#pragma once

// The link version negotiated with a server, the features that version
// supports and the product build it stands for.
#include <cstdint>

#include "ZVServerClientAPIExport.h"

class CLIENT_API CServerLinkVersion {
public:
    // The version a client asks for and the highest a server speaks.
    static constexpr uint16_t CurrentVersion = 69;

    // Feature tests of SupportsFeature.
    enum Feature : unsigned {
        // The server takes no actor id with an alarm acknowledgement.
        FeatureNoActorIdForAckAlarm = 6,
        // The server takes Update Data Format Settings.
        FeatureUpdateDataFormatSettings = 8,
    };

    CServerLinkVersion() = default;
    explicit CServerLinkVersion(uint16_t version) : m_LinkVersion(version) {}

    uint16_t GetLinkVersion() const { return m_LinkVersion; }
    void SetLinkVersion(uint16_t version) { m_LinkVersion = version; }
    // True when the link version is above the feature's threshold; false for
    // an unknown feature.
    bool SupportsFeature(unsigned test) const;
    unsigned GetProductVersion() const { return GetProductVersionFromServerLinkVersion(m_LinkVersion); }
    // The product build (major x 100 + minor) of a server speaking that link
    // version: 300 below 17, 999 above 69.
    static unsigned GetProductVersionFromServerLinkVersion(uint16_t version);

private:
    uint16_t m_LinkVersion = 1;
};
