// The model identity from diagnostic-status and CIP identity replies, its
// display name and its configuration file layout.
#include "AllenBradleyModelIdentity.h"
#include "IORxFrameByteArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Bytes = std::vector<unsigned char>;

// A 16-byte diagnostic status: byte 1 the type byte, the bytes from 2 on as
// given, the rest 0.
Bytes Status(unsigned char type, Bytes const& from2, size_t size = 16)
{
    // The size must be at least 2 to hold the type byte; a byte that no case sets stays 0.
    Bytes bytes(size, 0);
    bytes[1] = type;
    for (size_t i = 0; i < from2.size() && 2 + i < size; ++i)
        bytes[2 + i] = from2[i];
    return bytes;
}

// Series/revision byte, then an 11-byte name (blank padded).
Bytes NamedStatus(unsigned char type, unsigned char version, std::string name)
{
    // Pads a short name and cuts a long one to 11 bytes; "1763-L16BWA" fills the field exactly.
    // The version byte lands at byte 2, the name at bytes 3 to 13.
    name.resize(11, ' ');
    Bytes from2{version};
    from2.insert(from2.end(), name.begin(), name.end());
    return Status(type, from2);
}

// The longer form of the status: a 19-byte head whose last byte is the name length, then the name.
// Type byte 0xEE takes both escapes, so processor and family come from bytes 2 and 3. A nonzero
// extra adds bytes that the length does not count.
Bytes LogixStatus(std::string const& name, size_t extra = 0)
{
    Bytes bytes(19, 0);
    bytes[1] = 0xEE;
    bytes[2] = 0x05; // processor type
    bytes[3] = 0x09; // family: not in the table
    bytes[4] = 1;
    bytes[6] = 14;
    bytes[18] = static_cast<unsigned char>(name.size());
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}

// Fourteen fixed bytes, the name length at byte 14, then the name. A nonzero claimed replaces the
// true length to build an inconsistent reply; 0 stands for the true length, so a claimed length of
// 0 cannot be asked for.
Bytes Identity(std::string const& name, unsigned char claimed = 0)
{
    Bytes bytes{0x01, 0x00, 0x0E, 0x00, 0x36, 0x00, 0x14, 0x0B, 0x60, 0x31, 0x11, 0x22, 0x33, 0x44};
    bytes.push_back(claimed != 0 ? claimed : static_cast<unsigned char>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// One reply and what the getters must return for it. A "*" in m_Name or m_Display leaves that text
// unchecked.
struct StatusCase {
    char const* m_What;
    Bytes m_Reply;
    std::string m_Name;
    uint32_t m_Type;
    uint8_t m_Processor;
    uint8_t m_Family;
    bool m_bConfigFile;
    bool m_bTypedLogical;
    uint8_t m_ConfigFileType;
    std::string m_Display;
};

TEST(AllenBradleyIdentity, DiagnosticStatus)
{
    // The version byte holds the series in its high half and the revision in its low half, both
    // counted from A: 0x13 gives Series B Rev D. Its place moves with the escapes: byte 7 after
    // the family escape, byte 8 after the processor escape, byte 6 after both, and byte 2 in the
    // named replies.
    std::vector<StatusCase> const cases = {
        {"fewer than 16 bytes", Bytes(15, 0x15), "Unknown", 0, 0, 0, false, false, 2, "Unknown"},
        // Family escape: 0x15 follows; series 2 and revision 1 at byte 7,
        // no room left for the revision.
        {"PLC-5/40 through the family escape", Status(0xE3, {0x15, 0, 0, 0, 0, 0x21}), "1785-L40B (PLC-5/40)", 5, 3,
         0x15, false, false, 2, "1785-L40B (PLC-5/40) Series C"},
        // Processor escape: the type is byte 2, the family nibble 1.
        {"PLC-2 through the processor escape", Status(0x1E, {0x42, 0, 0, 0, 0, 0, 0x13}), "PLC-2", 2, 0x42, 1, false,
         false, 2, "PLC-2 Series B Rev D"},
        {"both escapes", Status(0xEE, {0x07, 0x0B, 0, 0, 0x30}), "1785-LT (PLC-5/15)", 5, 7, 0x0B, false, false, 2,
         "1785-LT (PLC-5/15) Series D"},
        {"MicroLogix 1100 by name", NamedStatus(0x90, 0x12, "1763-L16BWA"), "1763-L16BWA", 8, 0, 9, true, true, 2,
         "1763-L16BWA Series B Rev C"},
        {"SLC by name, blanks removed", NamedStatus(0x90, 0x00, "5/04 CPU"), "5/04 CPU", 6, 0, 9, true, true, 1,
         "5/04 CPU Series A Rev A"},
        {"MicroLogix 1000", NamedStatus(0x90, 0x00, "1761 Micro"), "1761 Micro", 7, 0, 9, true, true, 0,
         "1761 Micro Series A Rev A"},
        {"MicroLogix 1200", NamedStatus(0x90, 0x00, "1762-L24"), "1762-L24", 9, 0, 9, true, true, 2, "*"},
        {"MicroLogix 1400", NamedStatus(0x90, 0x00, "1766-L32"), "1766-L32", 10, 0, 9, true, true, 3, "*"},
        {"another PCCC processor", NamedStatus(0x90, 0x00, "1747-KE"), "1747-KE", 11, 0, 9, true, false, 2, "*"},
        {"Logix reply", LogixStatus("1756-L61/B LOGIX5561"), "1756-L61/B LOGIX5561", 12, 5, 9, true, false, 2, "*"},
        // One byte more than the name length says: not a Logix reply.
        {"Logix reply of the wrong length", LogixStatus("1756-L61", 1), "*", 11, 5, 9, true, false, 2, "*"},
    };
    for (StatusCase const& c : cases) {
        SCOPED_TRACE(c.m_What);
        AllenBradleyModelIdentity identity;
        IORxFrameByteArray const frame(c.m_Reply.data(), static_cast<unsigned int>(c.m_Reply.size()));
        // True is expected for the 15-byte reply and the Logix reply of the wrong length too: the
        // call reports type 0 or 11 there instead of failing.
        EXPECT_TRUE(identity.ExtractModelFromDiagnosticStatusResponse(frame));
        if (c.m_Name != "*")
            EXPECT_EQ(identity.GetModelName(), c.m_Name);
        EXPECT_EQ(identity.GetModelType(), c.m_Type);
        EXPECT_EQ(identity.GetProcessorType(), c.m_Processor);
        EXPECT_EQ(identity.GetFamilyCode(), c.m_Family);
        EXPECT_EQ(identity.SupportsConfigFile(), c.m_bConfigFile);
        EXPECT_EQ(identity.SupportsProtectedTypedLogicalCommands(), c.m_bTypedLogical);
        EXPECT_EQ(identity.GetConfigFileType(), c.m_ConfigFileType);
        EXPECT_EQ(identity.IsTagBasedPLC(), c.m_Type == 12);
        if (c.m_Display != "*")
            EXPECT_EQ(identity.FormatModelNameForDisplay(), c.m_Display);
    }
}

TEST(AllenBradleyIdentity, CIPIdentityObject)
{
    struct Case {
        std::string m_Name;
        uint32_t m_Type;
        bool m_bTypedLogical;
    };
    // The name alone decides the type here, as the 14 bytes ahead of it are the same in each case.
    // Types 12 and 13 lack the typed logical commands.
    for (Case const& c : {Case{"1761-NET-ENI", 14, true}, Case{"2080-LC50-24QWB", 13, false},
                          Case{"1756-L61/B LOGIX5561", 12, false}, Case{"1747-L551", 6, true},
                          Case{"1763-L16BWA", 8, true}, Case{"1766-L32BXB", 10, true}}) {
        Bytes const reply = Identity(c.m_Name);
        AllenBradleyModelIdentity identity;
        IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
        ASSERT_TRUE(identity.ExtractModelFromCIPGetObjectIdentityResponse(frame)) << c.m_Name;
        EXPECT_EQ(identity.GetModelName(), c.m_Name);
        EXPECT_EQ(identity.GetModelType(), c.m_Type) << c.m_Name;
        EXPECT_EQ(identity.SupportsProtectedTypedLogicalCommands(), c.m_bTypedLogical) << c.m_Name;
        EXPECT_TRUE(identity.SupportsConfigFile());
        // Series and revision are not part of this reply.
        EXPECT_EQ(identity.FormatModelNameForDisplay(), c.m_Name);
    }
    // A name length that runs past the reply is refused, never read.
    for (Bytes const& reply : {Identity("1756-L61", 40), Bytes(14, 1)}) {
        // The first reply claims 40 name bytes and holds 8; the second has 14 bytes and ends just
        // before the length byte.
        AllenBradleyModelIdentity identity;
        IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
        EXPECT_FALSE(identity.ExtractModelFromCIPGetObjectIdentityResponse(frame));
    }
}

// The display name fits 32 characters: the series and revision come only
// while room is left.
TEST(AllenBradleyIdentity, DisplayNameRoom)
{
    struct Case {
        std::string m_Name;
        std::string m_Display;
    };
    // " Series C" takes 9 characters and " Rev B" takes 6, and each is judged on its own. 20 + 9 =
    // 29 leaves no room for 6 more; 24 + 9 = 33 is too long, yet 24 + 6 = 30 fits; 23 + 9 = 32
    // fits exactly.
    for (Case const& c : {Case{std::string(20, 'x'), std::string(20, 'x') + " Series C"},
                          Case{std::string(16, 'x'), std::string(16, 'x') + " Series C Rev B"},
                          Case{std::string(24, 'x'), std::string(24, 'x') + " Rev B"},
                          Case{std::string(23, 'x'), std::string(23, 'x') + " Series C"}}) {
        AllenBradleyModelIdentity identity;
        Bytes const reply = NamedStatus(0x90, 0x21, "");
        IORxFrameByteArray const status(reply.data(), static_cast<unsigned int>(reply.size()));
        // The order matters: the status gives series 2 and revision 1 from 0x21, then the identity
        // reply replaces the name and leaves both in place.
        identity.ExtractModelFromDiagnosticStatusResponse(status);
        Bytes const cip = Identity(c.m_Name);
        IORxFrameByteArray const named(cip.data(), static_cast<unsigned int>(cip.size()));
        identity.ExtractModelFromCIPGetObjectIdentityResponse(named);
        std::string const display = identity.FormatModelNameForDisplay();
        EXPECT_EQ(display, c.m_Display) << c.m_Name.size();
        EXPECT_LE(display.size(), AllenBradleyModelIdentity::DisplayNameSize - 1);
    }
}

TEST(AllenBradleyIdentity, GatewayModelInformation)
{
    AllenBradleyModelIdentityEx identity;
    Bytes const gateway = Identity("1761-NET-ENI");
    Bytes const plc = NamedStatus(0x90, 0x10, "1761 Micro");
    AllenBradleyModelIdentity part;
    IORxFrameByteArray const gatewayFrame(gateway.data(), static_cast<unsigned int>(gateway.size()));
    part.ExtractModelFromCIPGetObjectIdentityResponse(gatewayFrame);
    // The gateway model must not depend on part afterwards: part is reset and reused for the PLC,
    // and the text below still ends in the gateway's name.
    identity.SetGatewayModel(part);
    part.ResetIdentity();
    IORxFrameByteArray const plcFrame(plc.data(), static_cast<unsigned int>(plc.size()));
    part.ExtractModelFromDiagnosticStatusResponse(plcFrame);
    identity.SetPLCModel(part);
    EXPECT_EQ(identity.FormatModelInformation(), "1761 Micro Series B Rev A via 1761-NET-ENI");
    EXPECT_EQ(identity.GetPLCModelType(), 7u);
    EXPECT_EQ(identity.GetPLCConfigFileType(), 0);
    // One reset clears both halves, so neither the PLC name nor the gateway part of the text
    // remains.
    identity.ResetIdentity();
    EXPECT_FALSE(identity.IsViaGateway());
    EXPECT_EQ(identity.FormatModelInformation(), "Unknown");
}

} // namespace ZV_TEST_FILE_ID
