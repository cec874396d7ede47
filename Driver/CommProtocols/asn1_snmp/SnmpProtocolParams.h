#pragma once

// The settings of an SNMP channel, given to CommProtocolSNMP by the SNMP
// client driver: version, communities, and the SNMPv3 user with its
// authentication method and password. Communities and the password are
// secrets of the channel; their defaults belong to the driver.
#include "PasswordValue.h"

#include <string>

enum SnmpV3AuthMethod : int {
    SnmpV3AuthNone = 0,
    SnmpV3AuthMD5 = 1,  // HMAC-MD5-96
    SnmpV3AuthSHA1 = 2, // HMAC-SHA-96
};

// The usmStats counters of the User-based Security Model
// (1.3.6.1.6.3.15.1.1.n), as Report PDUs carry them.
enum SnmpUSMStats : int {
    SnmpUSMStatsUnsupportedSecLevels = 1,
    SnmpUSMStatsNotInTimeWindows = 2,
    SnmpUSMStatsUnknownUserNames = 3,
    SnmpUSMStatsUnknownEngineIDs = 4,
    SnmpUSMStatsWrongDigests = 5,
    SnmpUSMStatsDecryptionErrors = 6,
};

struct SnmpProtocolParams {
    // 0 SNMPv1, 1 SNMPv2c, 2 SNMPv3 (sent as message version 0, 1 and 3).
    int Version = 0;
    // Used for every PDU but SetRequest.
    std::string ReadCommunity;
    // Used for SetRequest.
    std::string WriteCommunity;
    // SNMPv3 user.
    std::string UserName;
    SnmpV3AuthMethod AuthMethod = SnmpV3AuthNone;
    // Encrypted under the password master key.
    PasswordValue AuthPassword;
};
