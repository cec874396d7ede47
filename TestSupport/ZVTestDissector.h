#pragma once

// Checks our frames with Wireshark's dissectors (tshark). Frames are wrapped
// as TCP or UDP payloads to the protocol's port with text2pcap, or a real
// exchange is captured on the loopback interface (root only), and the file
// is decoded with `tshark -r FILE -T fields`. A packet fails the check when
// the protocol's layer is missing from frame.protocols (a failed header
// check makes the dissector drop it), when it is malformed (_ws.malformed)
// or when it carries an expert item of severity warning or worse. The
// decoded fields come back per packet.
//
//     ZVDissectorResult r = ZVCheckFramesWithDissector({frame}, ZVDissectorTransport::Tcp, 20000, "dnp3",
//                                                      {"dnp3.al.func", "dnp3.al.seq"});
//     if (r.skipped) GTEST_SKIP() << r.error;
//     EXPECT_TRUE(r.ok) << r.error;
//     EXPECT_EQ(r.Field(0, "dnp3.al.seq"), "3");
//
// On ports tshark does not know for the protocol, pass decode-as options,
// e.g. {"-d", "tcp.port==18830,mqtt"} or {"-o", "mbtcp.tcp.port:15020"}.
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

enum class ZVDissectorTransport { Tcp, Udp };

struct ZVDissectorResult {
    // tshark or text2pcap is missing, or capturing needs root: the test skips.
    bool skipped = false;
    // Every packet passed.
    bool ok = false;
    // What failed (or why the check was skipped).
    std::string error;
    // Per packet, TCP retransmissions left out: each requested field's text
    // (several occurrences joined with ","), plus frame.protocols,
    // _ws.expert.severity and _ws.expert.message.
    std::vector<std::map<std::string, std::string>> packets;

    std::string Field(size_t packet, std::string const& name) const
    {
        if (packet >= packets.size())
            return std::string();
        auto const it = packets[packet].find(name);
        return it == packets[packet].end() ? std::string() : it->second;
    }
};

namespace ZVDissectorDetail {

// Expert severities as tshark prints them: PI_WARN and PI_ERROR.
constexpr long ExpertWarning = 0x00600000;

inline std::vector<std::string> Split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t const end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace ZVDissectorDetail

// Decodes a capture file and checks every packet for the layer.
inline ZVDissectorResult ZVCheckCaptureWithDissector(std::string const& pcap, std::string const& layer,
                                                     std::vector<std::string> const& fields,
                                                     std::vector<std::string> const& options = {})
{
    using namespace ZVDissectorDetail;
    ZVDissectorResult result;
    if (!ZVTestProcess::FindProgram("tshark")) {
        result.skipped = true;
        result.error = "tshark is not installed: the dissector checks need it";
        return result;
    }
    std::vector<std::string> const fixed {"frame.protocols", "_ws.malformed", "_ws.expert.severity",
                                          "_ws.expert.message", "tcp.analysis.retransmission",
                                          "tcp.analysis.spurious_retransmission"};
    std::vector<std::string> argv {"tshark", "-n", "-r", pcap};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,"});
    std::vector<std::string> all = fixed;
    all.insert(all.end(), fields.begin(), fields.end());
    for (auto const& f : all)
        argv.insert(argv.end(), {"-e", f});
    std::string out;
    int const status = ZVTestProcess::Run(argv, out);
    if (status != 0) {
        result.error = "tshark failed (status " + std::to_string(status) + ") on " + pcap;
        return result;
    }
    result.ok = true;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> values = Split(line, '\t');
        values.resize(all.size());
        std::map<std::string, std::string> packet;
        for (size_t i = 0; i < all.size(); ++i)
            packet[all[i]] = values[i];
        // A TCP retransmission (the peer's acknowledgement came late on a
        // loaded machine) repeats bytes the stream has already delivered, and
        // Wireshark does not hand it to the protocol's dissector again.
        if (!packet["tcp.analysis.retransmission"].empty() || !packet["tcp.analysis.spurious_retransmission"].empty())
            continue;
        size_t const number = result.packets.size() + 1;
        std::string problem;
        std::vector<std::string> const layers = Split(packet["frame.protocols"], ':');
        bool hasLayer = false;
        for (auto const& l : layers)
            hasLayer |= l == layer;
        if (!hasLayer)
            problem = "no " + layer + " layer (" + packet["frame.protocols"] + ")";
        else if (!packet["_ws.malformed"].empty())
            problem = "malformed";
        for (auto const& severity : Split(packet["_ws.expert.severity"], ',')) {
            if (problem.empty() && !severity.empty() && std::strtol(severity.c_str(), nullptr, 10) >= ExpertWarning)
                problem = "expert: " + packet["_ws.expert.message"];
        }
        if (!problem.empty()) {
            result.ok = false;
            result.error += "packet " + std::to_string(number) + ": " + problem + "\n";
        }
        result.packets.push_back(std::move(packet));
    }
    if (result.packets.empty()) {
        result.ok = false;
        result.error = "tshark decoded no packet from " + pcap;
    }
    return result;
}

// Wraps each frame as one payload to port (from port 40000) and checks it.
inline ZVDissectorResult ZVCheckFramesWithDissector(std::vector<std::vector<unsigned char>> const& frames,
                                                    ZVDissectorTransport transport, unsigned short port,
                                                    std::string const& layer,
                                                    std::vector<std::string> const& fields,
                                                    std::vector<std::string> const& options = {})
{
    ZVDissectorResult result;
    if (!ZVTestProcess::FindProgram("text2pcap") || !ZVTestProcess::FindProgram("tshark")) {
        result.skipped = true;
        result.error = "tshark (with text2pcap) is not installed: the dissector checks need it";
        return result;
    }
    ZVTestTempDir dir;
    std::string const text = dir.File("frames.txt");
    std::string const pcap = dir.File("frames.pcap");
    {
        std::ofstream out(text);
        for (auto const& frame : frames) {
            for (size_t offset = 0; offset < frame.size(); offset += 16) {
                char line[128];
                int n = std::snprintf(line, sizeof(line), "%06zx", offset);
                for (size_t i = offset; i < frame.size() && i < offset + 16; ++i)
                    n += std::snprintf(line + n, sizeof(line) - n, " %02x", frame[i]);
                out << line << "\n";
            }
        }
    }
    std::string const ports = "40000," + std::to_string(port);
    std::string out;
    int const status = ZVTestProcess::Run(
        {"text2pcap", "-q", transport == ZVDissectorTransport::Tcp ? "-T" : "-u", ports, text, pcap}, out);
    if (status != 0) {
        result.error = "text2pcap failed (status " + std::to_string(status) + ")";
        return result;
    }
    return ZVCheckCaptureWithDissector(pcap, layer, fields, options);
}

// Captures the loopback interface with a capture filter while the test runs
// an exchange, then checks the file. Capturing needs root: Start answers
// false, with Skipped() true, otherwise. dumpcap (Wireshark's capture
// program, which tshark itself runs to capture) captures: tshark would first
// load every dissector, seconds of CPU per capture, well over ten seconds on
// a loaded machine; tshark captures only where dumpcap is missing.
//
// The capturing side takes packets from the kernel a block at a time, a
// block handed over when it is full or after a time-out, and writes its file
// now and then; a stop loses what it has not taken yet. So Start and Finish
// each send a marker datagram on lo, which the capture filter also lets
// through, and wait until the file holds it: after Start's marker the
// capture is running, and once Finish's marker is in the file, so is every
// packet the exchange put on lo before it. The markers are left out when the
// file is decoded. Start's wait is bounded at ms (a minute by default),
// Finish's at ten seconds.
//
//     ZVTestLoopbackCapture capture;
//     if (!capture.Start("udp port " + std::to_string(port)))
//         GTEST_SKIP() << capture.Error();
//     ...exchange...
//     ZVDissectorResult r = capture.Finish("bvlc", {"bacapp.type"});
class ZVTestLoopbackCapture {
public:
    ZVTestLoopbackCapture() = default;
    ~ZVTestLoopbackCapture()
    {
        if (m_MarkerSocket >= 0)
            close(m_MarkerSocket);
    }
    ZVTestLoopbackCapture(ZVTestLoopbackCapture const&) = delete;
    ZVTestLoopbackCapture& operator=(ZVTestLoopbackCapture const&) = delete;

    bool Start(std::string const& filter, int ms = 60000)
    {
        if (geteuid() != 0 || !ZVTestProcess::FindProgram("tshark")) {
            m_bSkipped = true;
            m_Error = geteuid() != 0 ? "capturing on lo needs root" : "tshark is not installed";
            return false;
        }
        if (!OpenMarkerSocket())
            return false;
        m_Path = m_Dir.File("capture.pcapng");
        std::string const withMarkers = "(" + filter + ") or (udp port " + std::to_string(m_MarkerPort) + ")";
        std::vector<std::string> const capture = ZVTestProcess::FindProgram("dumpcap")
            ? std::vector<std::string> {"dumpcap", "-q", "-i", "lo", "-f", withMarkers, "-w", m_Path}
            : std::vector<std::string> {"tshark", "-q", "-n", "-i", "lo", "-f", withMarkers, "-w", m_Path};
        if (!m_Process.Start(capture, m_Error))
            return false;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (!WaitForMarker("start", deadline)) {
            m_Error = capture.front() + " did not start capturing on lo within " + std::to_string(ms) + " ms";
            m_Process.Kill();
            return false;
        }
        return true;
    }

    // Stops the capture (its last packets in the file) and checks the file.
    ZVDissectorResult Finish(std::string const& layer, std::vector<std::string> const& fields,
                             std::vector<std::string> const& options = {})
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool const complete = WaitForMarker("end", deadline);
        m_Process.Signal(SIGINT);
        m_Process.Wait(30000);
        if (!complete) {
            ZVDissectorResult result;
            result.error = "the capture on lo did not take the exchange's last packets within 30 s";
            return result;
        }
        return ZVCheckCaptureWithDissector(m_Path, layer, fields, WithoutMarkers(options));
    }

    bool Skipped() const { return m_bSkipped; }
    std::string const& Error() const { return m_Error; }

private:
    // A UDP socket on 127.0.0.1 that sends the markers to itself: nothing
    // else listens on its port, and no ICMP error follows a marker.
    bool OpenMarkerSocket()
    {
        m_MarkerSocket = ZVTestLoopbackSocket(SOCK_DGRAM, m_MarkerPort);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_MarkerPort));
        if (m_MarkerSocket < 0 ||
            connect(m_MarkerSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            m_Error = std::string("marker socket: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Sends the marker until the capture file holds it; false when the
    // capture ends or the deadline passes first. Each send is a few datagrams
    // near the largest size: they fill the kernel's block at once, so the
    // marker reaches the file in milliseconds rather than after the block's
    // time-out (a quarter of a second, several under load). The file is
    // read from where the last look ended.
    bool WaitForMarker(std::string const& name, std::chrono::steady_clock::time_point deadline)
    {
        std::string const marker = "ZVLoopbackCaptureMarker:" + name + ":" + std::to_string(getpid()) + ":" +
            std::to_string(m_MarkerPort) + ":";
        std::string datagram = marker;
        datagram.resize(60000, '.');
        for (;;) {
            for (int i = 0; i < 4; ++i) {
                if (send(m_MarkerSocket, datagram.data(), datagram.size(), 0) < 0 && errno != ENOBUFS &&
                    errno != EAGAIN)
                    return false;
            }
            auto const resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < resend) {
                if (FileHolds(marker))
                    return true;
                if (m_Process.HasEnded() || std::chrono::steady_clock::now() > deadline)
                    return false;
                usleep(2000);
            }
        }
    }

    bool FileHolds(std::string const& marker)
    {
        std::ifstream file(m_Path, std::ios::binary);
        if (!file)
            return false;
        size_t const from = m_Scanned > marker.size() ? m_Scanned - marker.size() : 0;
        file.seekg(static_cast<std::streamoff>(from));
        std::string const tail = ZVTestReadRest(file);
        m_Scanned = from + tail.size();
        return tail.find(marker) != std::string::npos;
    }

    // The decoding options with the marker datagrams filtered out, joined to
    // the caller's display filter if it has one.
    std::vector<std::string> WithoutMarkers(std::vector<std::string> options) const
    {
        std::string const noMarkers = "!(udp.port == " + std::to_string(m_MarkerPort) + ")";
        for (size_t i = 0; i + 1 < options.size(); ++i) {
            if (options[i] == "-Y" || options[i] == "--display-filter") {
                options[i + 1] = "(" + options[i + 1] + ") && " + noMarkers;
                return options;
            }
        }
        options.insert(options.end(), {"-Y", noMarkers});
        return options;
    }

    ZVTestTempDir m_Dir;
    ZVTestProcess m_Process;
    std::string m_Path;
    std::string m_Error;
    size_t m_Scanned = 0;
    int m_MarkerSocket = -1;
    int m_MarkerPort = 0;
    bool m_bSkipped = false;
};
