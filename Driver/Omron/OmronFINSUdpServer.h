#pragma once

// The FINS UDP server of one Omron driver instance: the one UDP socket that
// the instance's FINS/UDP channels share, served by its own thread. This is
// its life cycle only (output log, start and stop of the thread); the socket
// and the routing of datagrams to the channels come with the channels.
#include <atomic>

class CDriverInstanceCollection;
class CDriverManager;
class COutputLog;

class COmronFINSUdpServer {
public:
    COmronFINSUdpServer(COutputLog* log, CDriverInstanceCollection& collection, CDriverManager& manager);
    COmronFINSUdpServer(COmronFINSUdpServer const&) = delete;
    COmronFINSUdpServer& operator=(COmronFINSUdpServer const&) = delete;
    ~COmronFINSUdpServer();

    void SetOutputLog(COutputLog* log) { m_pLog = log; }
    COutputLog* GetOutputLog() const { return m_pLog; }
    CDriverInstanceCollection& GetCollection() const { return m_Collection; }
    CDriverManager& GetDriverManager() const { return m_Manager; }

    void StartSocketThread();
    void StopSocketThread();
    bool IsSocketThreadRunning() const { return m_bRunning; }

private:
    COutputLog* m_pLog;
    CDriverInstanceCollection& m_Collection;
    CDriverManager& m_Manager;
    std::atomic<bool> m_bRunning{false};
};
