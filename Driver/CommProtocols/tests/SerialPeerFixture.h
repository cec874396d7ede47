#pragma once

// A link protocol against a scripted peer in Debian's Python on the other end
// of a socat pty pair: the real bytes both ways, through the driver kit's
// serial port. The peer checks what it receives and says so line by line;
// the protocol runs on the port's thread and the handler records what it
// reports. Each test fixture names its peers' folder under the fixtures.
#include "CommProtocol.h"
#include "FdPort.h"
#include "RecordingMessageHandler.h"
#include "ZVTestPtyPair.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SerialPeerFixture : public testing::Test {
protected:
    using Calls = std::vector<CRecordingMessageHandler::Call>;

    // folder: the peers' folder under the fixtures; peers: what the skip
    // message calls them; modules: the Python modules they import, and how
    // the skip message names them.
    SerialPeerFixture(char const* folder, char const* peers, std::vector<std::string> modules,
                      char const* moduleNames)
        : m_Folder(folder), m_Peers(peers), m_Modules(std::move(modules)), m_ModuleNames(moduleNames)
    {
    }

    void SetUp() override
    {
        if (!ZVTestPtyPair::Available())
            GTEST_SKIP() << "socat is not installed: " << m_Peers << " need a pty pair";
        if (!ZVTestPythonPeer::HasModules(m_Modules))
            GTEST_SKIP() << m_ModuleNames << " is not installed for /usr/bin/python3";
        std::string error;
        ASSERT_TRUE(m_Pty.Start(m_Dir.Path(), error)) << error;
        ASSERT_TRUE(m_Port.OpenSerial(m_Pty.PathA(), "Baud=9600"));
    }

    // The port's thread ends before the protocol goes.
    void TearDown() override
    {
        m_Port.Stop();
        m_pProtocol.reset();
        if (m_pPeer)
            m_pPeer->Finish(5000);
    }

    // Starts the peer script on end B, then the protocol on end A.
    void Start(char const* script, std::unique_ptr<CommProtocol> protocol)
    {
        m_pProtocol = std::move(protocol);
        m_pPeer = std::make_unique<ZVTestPythonPeer>(std::string(ZV_TEST_FIXTURES) + "/" + m_Folder + "/" + script,
                                                     std::vector<std::string> {m_Pty.PathB()}, 60);
        ASSERT_TRUE(m_pPeer->Started()) << m_pPeer->Error();
        ASSERT_EQ(m_pPeer->FirstLine(), "ready");
        m_Port.SetCommProtocol(m_pProtocol.get());
        ASSERT_TRUE(m_Port.Start());
    }

    // The peer's next report line, which must be the one expected.
    void ExpectPeer(std::string const& expected)
    {
        std::string line;
        ASSERT_TRUE(m_pPeer->ReadLine(line, 30000)) << "the peer said nothing; waited for: " << expected;
        ASSERT_EQ(line, expected);
    }

    // Waits until the handler has seen count calls described as line.
    bool WaitFor(std::string const& line, size_t count = 1)
    {
        return m_Handler.WaitUntil(
            [&](Calls const& calls) {
                return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](auto const& call) {
                           return CRecordingMessageHandler::DescribeCall(call) == line;
                       })) >= count;
            },
            15000);
    }

    std::string m_Folder;
    std::string m_Peers;
    std::vector<std::string> m_Modules;
    std::string m_ModuleNames;
    ZVTestTempDir m_Dir;
    ZVTestPtyPair m_Pty;
    CRecordingMessageHandler m_Handler;
    CFdPort m_Port {nullptr, "pty", false};
    std::unique_ptr<CommProtocol> m_pProtocol;
    std::unique_ptr<ZVTestPythonPeer> m_pPeer;
};
