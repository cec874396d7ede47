#pragma once

// The scripted Omron PLC of tests/fixtures/omron_plc.py (FINS over UDP or
// TCP, Host Link on a pty) and the requests it reported.
#include "ZVTestPythonPeer.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace omron_test {

// The scripted PLC and the lines it reported.
class ScriptedOmronPLC {
public:
    // mode: "udp", "tcp" or "pty:<path>"; DM words as JSON; the Host Link
    // model code.
    ScriptedOmronPLC(std::string const& mode, std::string const& words, std::string const& modelCode = "02")
        : m_Peer(std::string(ZV_TEST_FIXTURES) + "/omron_plc.py", {mode, words, modelCode})
    {
    }
    bool Started() const { return m_Peer.Started(); }
    std::string const& Error() const { return m_Peer.Error(); }
    unsigned short Port() const { return m_Peer.Port(); }

    // Waits (at most about ten seconds) until a reported line holds text.
    bool Reported(std::string const& text)
    {
        for (size_t seen = 0;;) {
            for (; seen < m_Lines.size(); ++seen)
                if (m_Lines[seen].find(text) != std::string::npos)
                    return true;
            std::string line;
            if (!m_Peer.ReadLine(line, 30000))
                return false;
            m_Lines.push_back(line);
        }
    }
    // The payloads of the reported lines that start with kind and a blank.
    std::vector<std::vector<unsigned char>> Payloads(std::string const& kind) const
    {
        std::vector<std::vector<unsigned char>> payloads;
        for (std::string const& line : m_Lines) {
            if (line.rfind(kind + " ", 0) != 0)
                continue;
            std::vector<unsigned char> bytes;
            for (size_t i = kind.size() + 1; i + 1 < line.size(); i += 2)
                bytes.push_back(static_cast<unsigned char>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
            payloads.push_back(bytes);
        }
        return payloads;
    }
    std::string Describe() const
    {
        std::string text;
        for (std::string const& line : m_Lines)
            text += line + "\n";
        return text;
    }

private:
    ZVTestPythonPeer m_Peer;
    std::vector<std::string> m_Lines;
};

} // namespace omron_test
