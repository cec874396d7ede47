/*
 * Checks how a client access context is saved to a binary stream and which of its fields each way
 * of loading accepts. The helpers assemble the wire bytes by hand, so the tests compare with a
 * layout spelled out here and not with the writer's own output. Stream then presents such bytes as
 * input. LoadAccessContext keeps the rights and user name out of reach of the wire, while
 * LoadTrustedAccessContext takes them from it. The link version passed to save and load must
 * agree, because from 18 on a time zone name follows the user name.
 */
#include "ClientAccessContext.h"

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "SecuritySettings.h"
#include "SecuritySettingsParseContext.h"
#include "TextInputZVString.h"
#include "ZVUserAccessToken.h"

#include "OutputLog.h"
#include "ZVTimeZone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Rights = CSecuritySettingsAccessRights;
using Bytes = std::vector<uint8_t>;

Bytes ToBytes(BinaryOutputBuffer const& buffer)
{
    // ToByteArray hands over an array that the caller must release with delete[], so the bytes are
    // copied first.
    unsigned char* data = buffer.ToByteArray();
    Bytes bytes(data, data + buffer.GetTotalDataSize());
    delete[] data;
    return bytes;
}

void Append(Bytes& bytes, Bytes const& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A short ASCII string in the 7-bit length form.
Bytes Str(std::string const& s)
{
    // The braces make a vector holding one element, the length; with parentheses it would be that
    // many zero bytes. One byte is enough up to 127 characters, so "op" becomes 02 'o' 'p'.
    Bytes bytes{uint8_t(s.size())};
    bytes.insert(bytes.end(), s.begin(), s.end());
    return bytes;
}

Bytes U32(uint32_t v)
{
    // Lowest byte first: 0x01020304 gives 04 03 02 01.
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The rights part of the wire form.
Bytes RightsBytes(uint32_t world, std::vector<uint32_t> const& zones)
{
    // World mask, then one count byte, then one mask for each zone. Four zones take 4 + 1 + 16 =
    // 21 bytes.
    Bytes bytes = U32(world);
    bytes.push_back(uint8_t(zones.size()));
    for (uint32_t zone : zones)
        Append(bytes, U32(zone));
    return bytes;
}

// Owns a buffer together with an input that reads from it. The buffer must be declared first,
// since members are built in declaration order and the input is constructed from it. The bytes are
// written only after the input exists, so the input has to see data added later.
struct Stream {
    explicit Stream(Bytes const& bytes) : buffer(BinaryStringLength7Bit), in(buffer)
    {
        buffer.Write(bytes.data(), unsigned(bytes.size()));
    }
    BinaryOutputBuffer buffer;
    CBinaryInputFromBinaryOutputBuffer in;
};

CDataFormatSettings SettingsInZone(char const* zone)
{
    // At version 18 the zone name is the whole stream form of the settings, so a single string is
    // enough to load them.
    Stream stream(Str(zone));
    CDataFormatSettings settings;
    settings.LoadDataFormatSettings(18, stream.in);
    return settings;
}

} // namespace

TEST(ClientAccessContext, WireFormByLinkVersion)
{
    CClientAccessContext context("ignored", Rights::Write);
    context.m_Rights.SetZoneRights(1, Rights::Force);
    context.SetClientAddress("10.0.0.7");
    // The length cuts the text: 8 characters of "operator-x" leave "operator", which is what the
    // expected bytes hold.
    context.SetUserName("operator-x", 8);
    context.SetDataFormatSettings(SettingsInZone("Europe/Berlin"));

    // Zone 1 is the second of the four masks, hence Force in the second place. The world mask
    // stays separate and is not merged into the zones.
    Bytes common = RightsBytes(Rights::Write, {0, Rights::Force, 0, 0});
    Append(common, Str("10.0.0.7"));
    Append(common, Str("operator"));
    Bytes withZone = common;
    Append(withZone, Str("Europe/Berlin"));

    struct Case {
        uint16_t version;
        Bytes expected;
    };
    // 17 and 18 lie on either side of the change in layout; 27 shows that a later version still
    // writes the same form as 18.
    Case const cases[] = {{17, common}, {18, withZone}, {27, withZone}};
    for (Case const& c : cases) {
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        EXPECT_TRUE(context.SaveAccessContext(c.version, out));
        EXPECT_EQ(ToBytes(out), c.expected) << c.version;
    }
}

TEST(ClientAccessContext, ServerNeverTakesRightsOrUserNameFromTheWire)
{
    // The sender claims full rights and the name "root"; neither may show up in the loaded
    // context.
    Bytes wire = RightsBytes(Rights::Full, {Rights::Full, Rights::Full, Rights::Full, Rights::Full});
    Append(wire, Str("192.0.2.1"));
    Append(wire, Str("root"));
    Append(wire, Str("Asia/Tokyo"));

    struct Case {
        uint16_t version;
        char const* zone;
    };
    // Below version 18 the stream carries no settings: the reader keeps its own.
    Case const cases[] = {{18, "Asia/Tokyo"}, {17, "Europe/Berlin"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        CClientAccessContext context("127.0.0.1");
        context.m_Rights.SetWorldRights(Rights::Refresh);
        context.SetUserName("op", 2);
        context.SetDataFormatSettings(SettingsInZone("Europe/Berlin"));
        Bytes bytes = wire;
        // Removes the zone name at the end, 11 bytes with its length byte, to get the form of
        // version 17.
        if (c.version < 18)
            bytes.resize(bytes.size() - Str("Asia/Tokyo").size());
        Stream stream(bytes);
        context.LoadAccessContext(c.version, stream.in);
        // The ignored rights and name must still be read past, otherwise whatever follows in the
        // stream would be read from the wrong position.
        EXPECT_TRUE(stream.in.IsEOF());
        EXPECT_EQ(context.m_Rights, Rights(Rights::Refresh));
        EXPECT_EQ(context.GetCurrentUserName(), "op");
        EXPECT_EQ(context.GetClientAddress(), "192.0.2.1");
        EXPECT_EQ(context.GetClientTimeZone().GetIANATimeZoneName(), c.zone);
    }

    // At logon the rights and the name come from the token.
    TextInputZVString input("Guest: World=Refresh;\nop: ZoneA=Write;\n*: World=Acknowledge;\n", "R");
    COutputLogToString log;
    CSecuritySettingsParseContext parse(&input, &log);
    CSecuritySettings settings;
    ASSERT_TRUE(settings.ParseText(parse)) << log.GetOutputLog();
    CZVUserAccessToken op;
    op.SetSpecifiedUser(CZVSecureWString("op"));
    op.ConfirmSpecifiedUser();

    struct TokenCase {
        char const* name;
        CZVUserAccessToken* token;
        char const* user;
        Rights rights;
    };
    // The "*" entry adds its World=Acknowledge to op's own ZoneA=Write, and ZoneA is zone 0. Guest
    // gets no such addition: its expected rights are Refresh alone.
    Rights opRights(Rights::Acknowledge);
    opRights.SetZoneRights(0, Rights::Write);
    TokenCase const tokenCases[] = {
        {"logged-on user", &op, "op", opRights},
        {"nobody logged on", nullptr, "Guest", Rights(Rights::Refresh)},
    };
    for (TokenCase const& c : tokenCases) {
        SCOPED_TRACE(c.name);
        CClientAccessContext context("127.0.0.1");
        Stream stream(wire);
        // The wire still says Full and "root". With a token, or with null for nobody logged on,
        // both values are replaced by what the settings give for that user; the address still
        // comes from the wire.
        context.LoadAccessContext(18, stream.in, c.token, settings);
        EXPECT_EQ(context.m_Rights, c.rights);
        EXPECT_EQ(context.GetCurrentUserName(), c.user);
        EXPECT_EQ(context.GetClientAddress(), "192.0.2.1");
    }
}

TEST(ClientAccessContext, TrustedLoadTakesEveryField)
{
    CClientAccessContext sent("unused", Rights::Write);
    sent.m_Rights.SetZoneRights(3, Rights::Configure);
    sent.SetClientAddress("198.51.100.4");
    sent.SetUserName("op", 2);
    sent.SetDataFormatSettings(SettingsInZone("Asia/Tokyo"));
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    ASSERT_TRUE(sent.SaveAccessContext(18, out));

    CClientAccessContext received("127.0.0.1");
    CBinaryInputFromBinaryOutputBuffer in(out);
    // The input reads the very buffer the sender filled, so this covers the writer and the reader
    // together, including the rights and name that LoadAccessContext would skip.
    received.LoadTrustedAccessContext(18, in);
    EXPECT_EQ(received.m_Rights, sent.m_Rights);
    EXPECT_EQ(received.GetCurrentUserName(), "op");
    EXPECT_EQ(received.GetClientAddress(), "198.51.100.4");
    EXPECT_EQ(received.GetClientTimeZone().GetIANATimeZoneName(), "Asia/Tokyo");
}

TEST(ClientAccessContext, ZoneMaskCountsOtherThanFour)
{
    struct Case {
        char const* name;
        std::vector<uint32_t> zones;
        Rights expected;
    };
    // Zones without a mask on the wire stay at zero, so only zones 0 and 1 are set here.
    Rights firstTwo(1);
    firstTwo.SetZoneRights(0, 2);
    firstTwo.SetZoneRights(1, 4);
    Rights firstFour(1);
    // 2u << zone gives 2, 4, 8 and 16, the first four of the six masks sent.
    for (uint32_t zone = 0; zone < 4; ++zone)
        firstFour.SetZoneRights(zone, 2u << zone);
    Case const cases[] = {
        {"two", {2, 4}, firstTwo},
        {"six: the extra ones are dropped", {2, 4, 8, 16, 32, 64}, firstFour},
        {"none", {}, Rights(1)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = RightsBytes(1, c.zones);
        Append(bytes, Str("addr"));
        Append(bytes, Str("user"));
        Stream stream(bytes);
        CClientAccessContext context("x");
        context.LoadTrustedAccessContext(17, stream.in);
        EXPECT_EQ(context.m_Rights, c.expected);
        // The address comes right after the masks, so it is correct only if the reader consumed as
        // many as the count byte says: 24 bytes for six zones, not 16.
        EXPECT_EQ(context.GetClientAddress(), "addr");
        EXPECT_EQ(context.GetCurrentUserName(), "user");
        EXPECT_TRUE(stream.in.IsEOF());
    }
}

TEST(ClientAccessContext, ShortStreamThrowsAndChangesNothing)
{
    Bytes bytes = RightsBytes(Rights::Full, {0, 0, 0, 0});
    Append(bytes, Str("addr"));
    Append(bytes, Str("user"));
    Append(bytes, Str("Asia/Tokyo"));
    // The full form has 21 + 5 + 5 + 11 = 42 bytes, and each shorter length is tried. A cut at 31
    // is a complete version 17 form, yet it must throw because version 18 requires the zone name.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Stream stream(Bytes(bytes.begin(), bytes.begin() + long(cut)));
        CClientAccessContext context("original");
        EXPECT_THROW(context.LoadTrustedAccessContext(18, stream.in), CBinaryInput::EOFException) << cut;
        // From a cut of 21 on, the rights have arrived in full and still must not be stored. The
        // loader may change the context only after the last field has been read.
        EXPECT_EQ(context.m_Rights, Rights());
        EXPECT_EQ(context.GetClientAddress(), "original");
        EXPECT_EQ(context.GetCurrentUserName(), "");
    }
}

TEST(ClientAccessContext, ConstructionAndTracking)
{
    CZVTimeZone host;
    host.UseCurrentTimeZone();
    CClientAccessContext client("127.0.0.1");
    EXPECT_EQ(client.m_Rights, Rights());
    EXPECT_EQ(client.GetCurrentUserName(), "");
    EXPECT_EQ(client.GetClientAddress(), "127.0.0.1");
    EXPECT_EQ(client.GetClientTimeZone().GetIANATimeZoneName(), host.GetIANATimeZoneName());
    // Compares addresses: the locale is the one inside the settings, not a copy.
    EXPECT_EQ(&client.GetClientLocale(), &client.GetDataFormatSettings().GetLocale());

    // With rights given, the first argument is the user name and the address stays empty; with one
    // argument it is the address.
    CClientAccessContext internal("TagDatabase", Rights::Full);
    // World rights alone must grant each listed privilege in each of the four zones.
    for (uint8_t zone = 0; zone < 4; ++zone) {
        for (auto const& row : Rights::g_UserRightsMetadata)
            EXPECT_TRUE(internal.m_Rights.HasPrivilege(zone, row.m_Mask));
    }
    EXPECT_EQ(internal.GetCurrentUserName(), "TagDatabase");
    EXPECT_EQ(internal.GetClientAddress(), "");

    struct Case {
        bool enabled;
        uint16_t setting;
        bool logs;
    };
    // Enabled tracking logs for the nonzero settings tried and not for 0; once disabled, a nonzero
    // setting no longer helps.
    Case const cases[] = {{true, 0, false}, {true, 1, true}, {true, 0xFFFF, true}, {false, 1, false}};
    for (Case const& c : cases) {
        CClientAccessContext context(internal);
        EXPECT_TRUE(context.LogTagTrackingEvent(1)); // on from construction, and copied
        context.SetEnableTrackingEvents(c.enabled);
        EXPECT_EQ(context.LogTagTrackingEvent(c.setting), c.logs) << c.enabled << " " << c.setting;
    }
}

}  // namespace ZV_TEST_FILE_ID
