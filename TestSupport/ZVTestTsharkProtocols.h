#pragma once

// Which of Wireshark's dissectors this machine's tshark has, from one
// `tshark -G protocols` run per process (its third column is the filter
// name: "mbtcp", "dnp3", "s7comm", ...). A test of a protocol whose
// dissector is missing skips with the message this gives:
//
//     std::string const missing = ZVTsharkProtocolMissing("dnp3");
//     if (!missing.empty()) GTEST_SKIP() << missing;
#include "ZVTestProcess.h"

#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace ZVTsharkProtocolsDetail {

struct Probe {
    bool ran = false;
    std::string error;  // why the probe could not run
    std::set<std::string> names;
};

inline Probe const& Protocols()
{
    static std::once_flag once;
    static Probe probe;
    std::call_once(once, [] {
        probe.ran = ZVTestProcess::FindProgram("tshark");
        if (!probe.ran) {
            probe.error = "tshark is not installed";
            return;
        }
        std::string out;
        if (ZVTestProcess::Run({"tshark", "-G", "protocols"}, out, 120000) != 0) {
            probe.ran = false;
            probe.error = "tshark -G protocols failed";
            return;
        }
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            size_t const second = line.find('\t', line.find('\t') + 1);
            if (second != std::string::npos)
                probe.names.insert(line.substr(second + 1));
        }
    });
    return probe;
}

} // namespace ZVTsharkProtocolsDetail

// Empty when tshark has a dissector of that filter name, else why not.
inline std::string ZVTsharkProtocolMissing(std::string const& filterName)
{
    ZVTsharkProtocolsDetail::Probe const& probe = ZVTsharkProtocolsDetail::Protocols();
    if (!probe.ran)
        return probe.error + ": no " + filterName + " dissector";
    if (probe.names.count(filterName) == 0)
        return "tshark has no " + filterName + " dissector (not in tshark -G protocols)";
    return std::string();
}
