#pragma once

// The Omron driver's instance: the kit's instance with its own FINS UDP
// server, whose thread runs while the instance's task does.
#include "DriverInstance.h"
#include "OmronFINSUdpServer.h"

#include <memory>

class COmronDriverInstance : public CDriverInstance {
public:
    COmronDriverInstance(CDriverInstanceCollection& collection, CDriverType const& type, CDriverManager& manager);
    ~COmronDriverInstance() override;

    COmronFINSUdpServer& GetOmronFINSUdpServer() const { return *m_pUdpServer; }

    // The server logs into the instance's driver log and its thread starts.
    void OnTaskStart() override;
    // The server's thread stops.
    void OnTaskExit() override;

private:
    std::unique_ptr<COmronFINSUdpServer> m_pUdpServer;
};
