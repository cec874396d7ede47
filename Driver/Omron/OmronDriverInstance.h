#pragma once

// The Omron driver's instance: the kit's instance with its own FINS UDP
// server, whose thread runs while the instance's task does.
#include "DriverInstance.h"
#include "OmronFINSUdpServer.h"
#include "OutputLog.h"

#include <atomic>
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
    // What the server logs into: the driver log from the task's start on.
    // Channel tasks call the server (and it logs) while the instance's task
    // starts, so the server keeps this one log and only its target changes.
    class ServerLog : public COutputLog {
    public:
        void SetTarget(COutputLog* target) { m_pTarget.store(target); }
        void Clear() override
        {
            if (COutputLog* target = m_pTarget.load())
                target->Clear();
        }
        void AppendMessage(LogType type, int code, char const* text, unsigned length) override
        {
            if (COutputLog* target = m_pTarget.load())
                target->AppendMessage(type, code, text, length);
        }

    private:
        std::atomic<COutputLog*> m_pTarget {nullptr};
    };

    ServerLog m_ServerLog;
    std::unique_ptr<COmronFINSUdpServer> m_pUdpServer;
};
