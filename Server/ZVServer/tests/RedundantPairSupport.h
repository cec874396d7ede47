#pragma once

// What a redundant pair of test servers shares: a clock their state managers
// read that moves only when the test says so, and the partner arguments that
// make two servers each other's partner.
#include <atomic>
#include <string>
#include <vector>

#include "NativeTestSupport.h"
#include "ServerStateManager.h"
#include "ZVServerArgumentWords.h"
#include "ZVTimeInterval.h"

namespace zvsvrtest {

// Starts at the current time and moves only when the test says so.
class PairClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override { return CZVTimestamp(m_Now.load()); }
    void Advance(int seconds) { m_Now += static_cast<long long>(seconds) * CZVTimeInterval::Second; }

private:
    std::atomic<long long> m_Now {CZVTimestamp::UTCNow().GetValue()};
};

inline ServerStateManager& PairManager(ServerHarness& host)
{
    return host.server.GetServerStateManager();
}

// Partner at the port on localhost (or the name given), the pass-phrase file, the partner's
// certificate, the shared clock; false (with the reason) when the arguments
// do not parse.
inline bool ConfigurePartner(ServerHarness& host, unsigned short partnerPort, std::string const& phrase,
                             std::string const& certificate, PairClock& clock, std::string& error,
                             std::string const& partnerName = "localhost")
{
    std::vector<std::string> words {"scada-host",       "-partner", partnerName,
                                    "-partnerport",     std::to_string(partnerPort),
                                    "-passphrase-file", phrase,
                                    "-partner-certificate", certificate};
    CServerArguments arguments;
    if (!ZVParseServerArgumentWords(words, arguments, error))
        return false;
    PairManager(host).ApplyServerConfiguration(arguments, host.log);
    // Both serve the test certificate: its key is the one each proves.
    PairManager(host).SetOwnPrivateKey(SSL_CTX_get0_privatekey(TestCertificate::Get().server.GetContext()));
    PairManager(host).SetStateManagerClock(&clock);
    return true;
}

}  // namespace zvsvrtest
