#pragma once

// What the server knows of the machine it runs on, for the drivers and the
// tag database: the operating system's description and the network names
// and addresses (certificates name the host by them). Read once by the
// server at start-up; read-only afterwards, so any thread may read it.
#include "DriverKitExport.h"
#include "ZVHostInformation.h"
#include "ZVNetworkInfo.h"

class COutputLog;
class CTextOutput;

class DRIVERKIT_API DriverHostInformation {
public:
    // The network names and addresses, each step logged (log may be null).
    void ReadAll(COutputLog* log) { m_Network.ReadAll(log); }
    // "Host Information:" and a line per part of the system's description.
    void PrintHostInformation(CTextOutput& out) const { m_Host.PrintHostInformation(out); }

    CZVHostInformation const& GetHostInformation() const { return m_Host; }
    ZVNetworkInfo const& GetNetworkInfo() const { return m_Network; }

private:
    CZVHostInformation m_Host;
    ZVNetworkInfo m_Network;
};
