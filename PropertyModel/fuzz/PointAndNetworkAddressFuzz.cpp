// Point, route, network and e-mail addresses from configuration clients and
// imported files: the first byte picks the parser, the rest is its text.
// Nothing may crash, hang or read past the input; every accepted address
// must print to text that parses back to the same printed form, and every
// encoder must write exactly the bytes its size function announces.
#include "CIPRoutePath.h"
#include "DataAddressABLogixTag.h"
#include "DataAddressBACnet.h"
#include "DataAddressDNP3.h"
#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "IPv4NetworkAddress.h"
#include "SiemensTransferServiceAccessPoint.h"
#include "SiemensTransferServiceAccessPointPair.h"

#include "../tests/PointAddressTestSupport.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using pointaddresstest::Printed;

// ModeCount is the modulus for the first input byte, so it stays last. A mode added before it
// needs its own case in the switch, because the default case ends the run without testing
// anything. It also changes which parser a saved input reaches.
enum FuzzMode : unsigned int {
    ModeLogix,
    ModeBACnet,
    ModeDNP3,
    ModeRoute,
    ModeIPv4,
    ModeTsap,
    ModeTsapPair,
    ModeEmail,
    ModeEmailList,
    ModeCount
};

// Aborts rather than using assert, so the checks also hold in builds that define NDEBUG.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The printed text parses, and prints the same again.
template <typename Address> void CheckPrintedParses(Address const& address)
{
    // The two printed forms are compared with each other, not with the input, so a parser may
    // accept several spellings of one address.
    std::string const printed = Printed(address);
    Address again;
    Require(again.ParseText(printed));
    Require(Printed(again) == printed);
}

void CheckLogix(DataAddressABLogixTag const& address, unsigned int instanceId)
{
    CheckPrintedParses(address);
    // The size function counts 16-bit words and the encoder returns bytes, hence the factor 2. The
    // buffer has no spare room, so a memory checker can notice even one byte too many.
    std::vector<unsigned char> byName(address.GetSymbolicAddressSizeInWords() * 2);
    Require(address.GetSymbolicAddress(byName.data()) == byName.size());
    std::vector<unsigned char> byInstance(address.GetSymbolicAddressSizeInWords(instanceId) * 2);
    Require(address.GetSymbolicAddress(instanceId, byInstance.data()) == byInstance.size());
    // An address has to count as a base of itself.
    Require(address.IsBaseAddressForRelativeAddress(&address));
}

void CheckRoute(CIPRoutePath const& path)
{
    CIPRoutePath again;
    Require(again.ParseCIPRoutePath(Printed(path).c_str()));
    Require(again.GetByteCount() == path.GetByteCount() && again.GetWordCount() == path.GetWordCount());
    // The word count is the byte count rounded up: 3 bytes need 2 words. A route may take at most
    // 32 words, which is 64 bytes.
    Require(again.GetWordCount() * 2 >= again.GetByteCount() && again.GetWordCount() <= 32);
    // Runs over whole words, so for a route of 3 bytes the fourth, padding byte must match as
    // well.
    for (int i = 0; i < path.GetWordCount() * 2; ++i)
        Require(again.GetData()[i] == path.GetData()[i]);
}

void CheckTsap(SiemensTransferServiceAccessPoint const& tsap)
{
    // Three characters for each unit of length have to hold the whole text with its terminating
    // NUL, since the buffer is parsed again from its bare pointer. A length of 2 leaves 6
    // characters.
    std::vector<char> text(tsap.GetLength() * 3);
    tsap.ToString(text.data());
    SiemensTransferServiceAccessPoint again;
    Require(again.ParseTsap(text.data()) && again == tsap);
}

void CheckEmail(EmailAddress const& address)
{
    // Runs for rejected addresses too, since reading the mailbox name must not depend on validity.
    // Only the mail command below is limited to valid addresses.
    std::string name;
    address.GetMailboxName(name);
    if (address.GetValidation() != EmailAddress::Valid)
        return;
    std::vector<unsigned char> command(address.GetMailCommandSize());
    Require(address.FormatForMailCommand(command.data()) == command.size());
}

ZV_FUZZ_TARGET(PointAndNetworkAddressFuzz)(uint8_t const* data, size_t size)
{
    // The first byte is read below, so an empty input has to leave here. The text is at most 511
    // bytes long.
    if (size < 1 || size > 512)
        return 0;
    // With nine modes, byte 12 gives 12 % 9 = 3, which is ModeRoute.
    unsigned int const mode = data[0] % ModeCount;
    // Repeats the byte in all four positions: 0x12 becomes 0x12121212. The mode comes from the
    // same byte, so ModeLogix only sees ids built from multiples of 9, zero included.
    unsigned int const instanceId = data[0] * 0x01010101u;
    // A copy of exactly the input's length, so that a read past it is caught;
    // the C-string parsers get it NUL-terminated.
    std::vector<char> const rest(data + 1, data + size);
    // May hold NUL bytes in the middle. Parsers given c_str() stop at the first one, while
    // ParseTsapPair receives the whole string.
    std::string const text(rest.begin(), rest.end());
    auto const length = static_cast<unsigned int>(rest.size());
    switch (mode) {
    case ModeLogix: {
        DataAddressABLogixTag address;
        // A one-byte input arrives here as length 0, and the data pointer of an empty vector may
        // be null.
        if (address.ParseText(rest.data(), length))
            CheckLogix(address, instanceId);
        break;
    }
    case ModeBACnet: {
        DataAddressBACnet address;
        if (address.ParseText(rest.data(), length))
            CheckPrintedParses(address);
        break;
    }
    case ModeDNP3: {
        DataAddressDNP3 address;
        if (address.ParseText(rest.data(), length))
            CheckPrintedParses(address);
        break;
    }
    case ModeRoute: {
        CIPRoutePath path;
        if (path.ParseCIPRoutePath(text.c_str()))
            CheckRoute(path);
        break;
    }
    case ModeIPv4: {
        IPv4NetworkAddress network;
        if (network.ParseAddress(text.c_str())) {
            IPv4NetworkAddress again;
            Require(again.ParseAddress(Printed(network).c_str()));
            Require(again.GetAddress() == network.GetAddress() && again.GetPrefixLength() == network.GetPrefixLength());
            Require((network.GetBroadcastAddress() & network.GetAddress()) == network.GetAddress());
        }
        break;
    }
    case ModeTsap: {
        SiemensTransferServiceAccessPoint tsap;
        if (tsap.ParseTsap(text.c_str()))
            CheckTsap(tsap);
        break;
    }
    case ModeTsapPair: {
        SiemensTransferServiceAccessPointPair pair;
        if (pair.ParseTsapPair(text)) {
            CheckTsap(pair.GetSource());
            CheckTsap(pair.GetDestination());
        }
        break;
    }
    case ModeEmail: {
        EmailAddress address;
        // The result is not tested here, because CheckEmail asks the address itself whether it is
        // valid.
        address.ParseEmailAddress(rest.data(), length);
        CheckEmail(address);
        break;
    }
    case ModeEmailList: {
        EmailAddressList list;
        list.ParseEmailAddressList(rest.data(), length);
        for (EmailAddress const& address : list.GetAddresses())
            CheckEmail(address);
        std::string listText;
        // Only has to run to its end; the text is not parsed again.
        list.GetEmailAddressListText(listText);
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
