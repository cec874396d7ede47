#pragma once

// The numbered server arguments. The server reads each by its id; the
// command-line option that sets it is in CServerArguments.
#include <cstdint>

enum class ServerArgument : uint8_t {
    ForceGuestLogon = 4,            // flag: guest logon always allowed
    RecordFailedLoginPassword = 5,  // flag: failed-logon events carry the password
    Location = 8,                   // text: the server's location
    SqlCommandLimit = 9,            // integer, 26,214,400
    ServerLogSize = 12,             // integer, 2,097,152: total of the server log files
    EventLogRecordLimit = 18,       // integer, 5,000
    NewInstallDefault = 19,         // flag: start from the new-installation default
    OpcUaServer = 20,               // flag: run the OPC UA server
    OpcUaPort = 21,                 // integer, 20296
    OpcUaWeakSecurity = 22,         // flag
    OpcUaLogLevel = 23,             // integer, 2
    PartnerServer = 24,             // text: the redundancy partner's host
    PartnerPort = 25,               // text, "20295"
    PassPhrase = 26,                // secure text: the fail-over pass phrase (from a file)
    AllowCleartextLogon = 27,       // flag: password logons also on links without TLS (old clients)
    // Redundancy partner certificate
    PartnerCertificate = 28,        // text: PEM file of the partner's certificate, the only one its link trusts
    // OPC UA client certificates
    OpcUaAutoAccept = 29,           // flag: trust unknown OPC UA client certificates (warned)
    // Links that have not logged on (native and OPC UA servers, each)
    LogonBoundSeconds = 30,         // integer, 60: such a link is closed this long after connecting
    LinksBeforeLogon = 31,          // integer, 1,000: at most this many such links
    LinksBeforeLogonPerAddress = 32,  // integer, 64: at most this many such links from one address
    PamHelpers = 33,                // integer, 8: password checks side by side in PAM helper processes
    // SQL statements native links keep (SQL Prepare until Drop or the link closes)
    SqlStatementsPerLink = 34,      // integer, 1,000: at most this many on one link
    SqlStatements = 35,             // integer, 20,000: at most this many on every link together
};
