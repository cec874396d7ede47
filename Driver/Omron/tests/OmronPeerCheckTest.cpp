// Our FINS requests checked against outside references: the npm package
// omron-fins builds the same memory-area reads and writes (over UDP and over
// TCP after its node-address handshake) for a fake PLC on 127.0.0.1, and
// tshark's FINS dissector decodes our FINS/UDP requests.
#include "OmronTestRun.h"
#include "OmronTransactions.h"
#include "ZVTestDissector.h"
#include "ZVTestNodePackage.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace omron_test;

// The fake PLC records every request the client sends and prints one line
// per request: "udp <hex>" or "tcp <hex>" (a TCP request with its FINS/TCP
// header). The TCP fake answers the node-address handshake with client node
// 7 and server node 10. Each client reads D100 (10 words), writes three
// words to D200 and sets bit H10.3, with SIDs 1, 2 and 3.
constexpr char const* OracleScript = R"JS(
const fins = require(process.argv[2]);
const dgram = require('dgram');
const net = require('net');
const header = {GCT: 7, DNA: 1, DA1: 10, DA2: 0, SNA: 0, SA1: 7, SA2: 0, timeout: 5000};
const hex = b => b.toString('hex').toUpperCase();
const requests = client => setImmediate(() => {
    client.read('D100', 10);
    client.write('D200', [0x1234, 0xABCD, 7]);
    client.write('H10.3', true);
});
setTimeout(() => { console.log('timeout'); process.exit(1); }, 20000);

function tcpPart() {
    let client;
    let count = 0;
    const server = net.createServer(socket => {
        let held = Buffer.alloc(0);
        let handshake = true;
        socket.on('data', data => {
            held = Buffer.concat([held, data]);
            if (handshake) {
                if (held.length < 20) return;
                held = held.slice(20);
                handshake = false;
                socket.write(Buffer.from([0x46, 0x49, 0x4E, 0x53, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0,
                                          0, 0, 0, 7, 0, 0, 0, 10]));
            }
            while (held.length >= 8 && held.length >= 8 + held.readUInt32BE(4)) {
                const length = 8 + held.readUInt32BE(4);
                console.log('tcp ' + hex(held.slice(0, length)));
                held = held.slice(length);
                if (++count === 3) { client.disconnect(); server.close(); process.exit(0); }
            }
        });
    });
    server.listen(0, '127.0.0.1', () => {
        client = new fins.FinsClient(server.address().port, '127.0.0.1', {...header, protocol: 'tcp'});
        client.on('error', () => {});
        client.on('open', () => requests(client));
    });
}

const plc = dgram.createSocket('udp4');
let udpClient;
let udpCount = 0;
plc.on('message', message => {
    console.log('udp ' + hex(message));
    if (++udpCount === 3) { udpClient.disconnect(); plc.close(); tcpPart(); }
});
plc.bind(0, '127.0.0.1', () => {
    udpClient = new fins.FinsClient(plc.address().port, '127.0.0.1', {...header, protocol: 'udp'});
    udpClient.on('error', () => {});
    udpClient.on('open', () => requests(udpClient));
});
)JS";

// Our three requests for a carrying kind, the PLC addressed as the npm
// client addresses it.
std::vector<std::string> OurRequests(uint8_t kind)
{
    COmronPLCAddress plc = PLC(kind);
    plc.m_Destination = {1, 10, 0};
    plc.m_Source = {0, 7, 0};
    std::vector<std::string> requests;
    uint16_t const words[] = {0x1234, 0xABCD, 7};
    for (uint8_t sid : {1, 2, 3}) {
        plc.m_ServiceId = sid;
        TransactionRun run;
        if (sid == 1)
            run.Make<COmronTransRead>(plc, Address("DM100"), 10u, nullptr);
        else if (sid == 2)
            run.Make<COmronTransWrite>(plc, Address("DM200"), 3u, words, nullptr);
        else
            run.Make<COmronTransWriteBit>(plc, Address("HR10.03"), true, nullptr);
        EXPECT_TRUE(run.Begin());
        requests.push_back(Hex(run.Build()));
    }
    return requests;
}

TEST(OmronPeerCheck, RequestsEqualTheNpmClientsBytes)
{
    std::string why;
    std::string const package =
        ZVTestNodePackage("omron-fins-oracle", "omron-fins", "omron-fins@0.5.0", "the FINS oracle is skipped", why);
    if (package.empty())
        GTEST_SKIP() << why;
    ZVTestTempDir folder;
    std::string const script = folder.File("oracle.js");
    std::ofstream(script) << OracleScript;
    std::string output;
    ASSERT_EQ(ZVTestProcess::Run({"node", script, package}, output, 60000), 0) << output;
    std::vector<std::string> udp;
    std::vector<std::string> tcp;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("udp ", 0) == 0)
            udp.push_back(line.substr(4));
        else if (line.rfind("tcp ", 0) == 0)
            tcp.push_back(line.substr(4));
    }
    EXPECT_EQ(udp, OurRequests(OmronFINSUdp));
    EXPECT_EQ(tcp, OurRequests(OmronFINSTcp));
}

TEST(OmronPeerCheck, FINSUdpRequestsDecodeInTshark)
{
    std::vector<std::vector<unsigned char>> frames;
    COmronPLCAddress plc = PLC(OmronFINSUdp);
    uint16_t const words[] = {1, 2, 3, 4};
    for (int which = 0; which < 5; ++which) {
        TransactionRun run;
        switch (which) {
        case 0:
            run.Make<COmronTransRead>(plc, Address("DM100"), 269u, nullptr);
            break;
        case 1:
            run.Make<COmronTransRead>(plc, Address("EM3:100"), 4u, nullptr);
            break;
        case 2:
            run.Make<COmronTransWrite>(plc, Address("CIO5"), 4u, words, nullptr);
            break;
        case 3:
            run.Make<COmronTransWriteBit>(plc, Address("HR10.03"), true, nullptr);
            break;
        default:
            run.Make<COmronTransPollFINSDevice>(plc, OmronFINSPollModelAndStatus, nullptr);
            break;
        }
        ASSERT_TRUE(run.Begin());
        frames.push_back(run.Build());
    }
    ZVDissectorResult const result = ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Udp, 9600, "omron",
                                                                {"omron.command", "omron.sid"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.Field(0, "omron.sid"), "0x42");
}

} // namespace ZV_TEST_FILE_ID
