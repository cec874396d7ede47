// The MELSEC device and register block on a bare queue: the model table,
// the words per request of each model and channel, polls and the state they
// leave, data-source texts, and a block's address in its device's scheme.
#include "IORxFrameByteArray.h"
#include "MelsecDeviceRig.h"
#include "MelsecRig.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;

IORxFrameByteArray FrameOf(std::string const& text)
{
    return IORxFrameByteArray(reinterpret_cast<unsigned char const*>(text.data()),
                              static_cast<unsigned int>(text.size()));
}

// An identity after a reset that received the PC reply (and the PU reply).
CMelsecDeviceIdentity Identified(char const* pc, char const* pu, bool requireUnique, bool* unique = nullptr)
{
    CMelsecDeviceIdentity identity;
    identity.ResetIdentity();
    std::string const pcText = pc;
    identity.ProcessPCCommandReply(FrameOf(pcText));
    bool const found = identity.IdentifyCPUModelByACompatibleModelCode(requireUnique);
    if (unique != nullptr)
        *unique = found;
    if (pu != nullptr) {
        std::string const puText = std::string(pc) + pu;
        identity.ProcessPUCommandReply(FrameOf(puText));
        identity.IdentifyCPUModelByPUCommandResponse();
    }
    return identity;
}

// Rows of the model table as the polls use them: over Ethernet a shared
// code names every model of it, over serial the PU text picks one; a code in
// no row leaves the name as it was (empty after a reset).
TEST(MelsecDeviceIdentity, ModelTable)
{
    struct Row {
        char const* pc;
        char const* pu;
        bool requireUnique;
        bool unique;
        char const* model;
        uint32_t scheme;
        bool qrj;
    };
    Row const rows[] = {
        {"98", nullptr, false, true, "A1S(J)CPU/A0J2HCPU", 1, false},
        {"98", nullptr, true, false, "", 7, false},
        {"98", "A0J2H", true, false, "A0J2HCPU", 1, false},
        {"98", "A1S  ", true, false, "A1S(J)CPU", 1, false},
        {"A3", "     ", true, false, "A3NCPU", 1, false},
        {"93", "A2AS1", true, false, "A2ACPU-S1", 1, false},
        {"9E", nullptr, true, true, "FX1N", 0, false},
        {"F2", nullptr, true, true, "FX1S", 0, false},
        {"F3", nullptr, true, true, "FX3U(C)", 0, true},
        {"F5", nullptr, false, true, "FX3S", 0, true},
        {"82", nullptr, true, true, "A2U(S)CPU", 1, false},
        {"11", nullptr, true, true, "", 7, false},
        {"11", "A2U  ", true, true, "", 7, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.pc) + " " + (row.pu != nullptr ? row.pu : "-"));
        bool unique = false;
        CMelsecDeviceIdentity const identity = Identified(row.pc, row.pu, row.requireUnique, &unique);
        EXPECT_EQ(unique, row.unique);
        EXPECT_EQ(identity.GetModelName(), row.model);
        EXPECT_EQ(identity.GetAddressSchemeType(), row.scheme);
        EXPECT_EQ(identity.SupportsQRJCommand(), row.qrj);
    }
}

// The words one request may carry, by channel, model and address kind, as
// the device's read and write transactions get them.
TEST(MelsecDevice, WordsPerRequestOfEachModel)
{
    struct Row {
        char const* name;
        unsigned int plcType;
        bool serial;
        char const* pc;
        char const* address;
        uint32_t read;
        uint32_t write;
    };
    Row const rows[] = {
        {"FX1S serial", 0, true, "F2", "D100", 13, 11},
        {"FX1S serial bit", 0, true, "F2", "X000", 13, 11},
        {"FX0N serial", 0, true, "8E", "D100", 13, 11},
        {"FX2N serial", 0, true, "9D", "D100", 64, 64},
        {"FX2N serial bit", 0, true, "9D", "M0", 32, 64},
        {"FX Ethernet", 0, false, "F3", "D100", 64, 64},
        {"FX Ethernet bit", 0, false, "F3", "X000", 32, 64},
        {"A Ethernet", 1, false, "98", "D100", 256, 256},
        {"A Ethernet bit", 1, false, "98", "X000", 128, 256},
        {"Q Ethernet", 2, false, "11", "D100", 256, 256},
        {"Q serial", 2, true, "11", "D100", 64, 64},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MelsecDeviceRig rig(row.plcType, {row.serial, static_cast<uint8_t>(row.serial ? 1 : 0), row.serial});
        rig.device->SetDeviceIdentity(Identified(row.pc, nullptr, true));
        unsigned int const scheme = static_cast<unsigned int>(rig.device->GetPLCAddressSchemeType());
        std::unique_ptr<CChannelTrans> read(
            rig.device->CreateReadWordTransaction({1, 1}, Address(scheme, row.address), 300, nullptr));
        auto const* words = dynamic_cast<CMelsecTransReadWord const*>(read.get());
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words->GetPLCParameters().maxWordsPerRead, row.read);
        EXPECT_EQ(words->GetPLCParameters().maxWordsPerWrite, row.write);
        EXPECT_EQ(rig.device->GetMaxReadWords(), rig.device->GetMaxWordsInSingleRead(false));
    }
}

// "QR"/"QW" in 1C frames: a QnA/Q device always, an FX only once its model
// is known to take them.
TEST(MelsecDevice, ExtendedCommandsByTypeAndIdentity)
{
    struct Row {
        unsigned int plcType;
        char const* pc;
        bool extended;
        char const* command;
    };
    Row const rows[] = {
        {2, "11", true, "QR"}, {2, "9E", true, "QR"}, {0, "9E", false, "WR"}, {0, "F3", true, "QR"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.plcType) + " " + row.pc);
        MelsecDeviceRig rig(row.plcType, Serial());
        rig.device->SetDeviceIdentity(Identified(row.pc, nullptr, true));
        EXPECT_EQ(rig.device->SupportsQRJWCommands(), row.extended);
        MelsecPLCParameters plc;
        rig.device->GetPLCParameters(false, plc);
        EXPECT_EQ(plc.extendedCommands, row.extended);
        EXPECT_EQ(plc.qna, row.plcType == 2);
        // A 1C read is what the FX sends; the QnA/Q one sends 3C.
        if (row.plcType == 0) {
            rig.OnTask([&] {
                rig.device->AddTransaction(rig.device->CreateReadWordTransaction({1, 1}, Address(0, "D100"), 2,
                                                                                 nullptr),
                                           4);
            });
            rig.Settle();
            std::string const sent = Text(rig.LastSent());
            EXPECT_NE(sent.find(row.command), std::string::npos) << sent;
        }
    }
}

TEST(MelsecDevice, AddressSchemeByPLCType)
{
    struct Row {
        unsigned int plcType;
        int scheme;
        bool parsesSD;
    };
    for (Row const row : {Row{0, 0, false}, Row{1, 1, false}, Row{2, 7, true}, Row{3, 7, true}}) {
        SCOPED_TRACE(row.plcType);
        MelsecDeviceRig rig(row.plcType);
        EXPECT_EQ(rig.device->GetPLCAddressSchemeType(), row.scheme);
        TextInputZVString in("SD100", "test");
        std::unique_ptr<DataAddressRegs> parsed(rig.device->ParsePLCDataAddress(in));
        EXPECT_EQ(parsed != nullptr, row.parsesSD);
    }
}

// With no model known the PLC type's name is shown; a model keeps its name
// and an FX its firmware.
TEST(MelsecDevice, ConnectedModelName)
{
    struct Row {
        unsigned int plcType;
        char const* pc;
        bool readD8001;
        char const* shown;
    };
    Row const rows[] = {
        {0, "11", false, "FX"},          {1, "11", false, "A Series"}, {2, "11", false, "Q/QnA Series"},
        {3, "11", false, ""},            {0, "9E", false, "FX1N"},     {0, "F3", true, "FX3U(C) F/W v9.20"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.shown);
        MelsecDeviceRig rig(row.plcType);
        CMelsecDeviceIdentity identity = Identified(row.pc, nullptr, true);
        // D8001 = 0x0F50 = 3920: model 3, firmware 9.20.
        if (row.readD8001)
            identity.ProcessWRD8001CommandReply(FrameOf("0F500000"));
        rig.device->SetDeviceIdentity(identity);
        rig.OnTask([&] { rig.device->SetCurrentModelNameFromDeviceIdentity(); });
        EXPECT_EQ(rig.device->GetConnectedModelName(), row.shown);
    }
}

// A poll that completes brings the device on line with the model it read;
// one that fails takes it off line with the poll's error.
TEST(MelsecDevice, PollSetsStateAndModel)
{
    struct Row {
        char const* name;
        unsigned int plcType;
        std::vector<Bytes> replies;
        int state;
        uint16_t quality;
        char const* model;
    };
    Bytes const q06 = [] {
        Bytes reply{0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x14, 0x00, 0x00, 0x00};
        std::string const name = "Q06HCPU         ";
        reply.insert(reply.end(), name.begin(), name.end());
        reply.push_back(0x41);
        reply.push_back(0x02);
        return reply;
    }();
    Row const rows[] = {
        {"FX3U", 0, {{0x95, 0x00, 0xF3}}, 15, 192, "FX3U(C)"},
        {"Q06H", 2, {{0x95, 0x00, 0x93}, q06}, 15, 192, "Q06HCPU"},
        {"A module refusing 3E", 1, {{0x95, 0x00, 0x98}, {0xD0, 0x50}}, 15, 192, "A1S(J)CPU/A0J2HCPU"},
        {"silent PLC", 1, {}, 2, 24, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MelsecDeviceRig rig(row.plcType);
        rig.StartPoll();
        for (Bytes const& reply : row.replies)
            rig.Reply(reply);
        for (int wait = 0; row.replies.empty() && wait < 3; ++wait)
            rig.Advance(1001);
        ASSERT_TRUE(rig.host.WaitForCompleted(1));
        rig.OnTask([] {});
        EXPECT_EQ(rig.device->GetDeviceState(), row.state);
        EXPECT_EQ(rig.device->GetDeviceQuality(), row.quality);
        EXPECT_EQ(rig.device->GetConnectedModelName(), row.model);
        if (row.state == 15) {
            EXPECT_TRUE(rig.device->IsDeviceOnline());
            EXPECT_EQ(rig.device->GetDeviceIdentity().GetModelName(), row.model);
        } else {
            EXPECT_FALSE(rig.device->IsDeviceOnline());
            std::string const error = rig.host.GetCompleted().back().m_Text;
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(rig.device->GetDeviceStateText(), error);
        }
    }
}

TEST(MelsecDevice, DataSourceTextByChannelKind)
{
    TagConfiguration const configuration =
        MelsecConfiguration(MetadataMelsecDevice(), {{"Channel", CValue("Line", ET_WSTRING)}});
    for (bool serial : {true, false}) {
        CTextOutputString out;
        CMelsecTagPLCDevice::PrintDataSource(configuration, serial, out);
        EXPECT_EQ(out.GetString(), serial ? "Station 0 PC FF, Channel 'Line'" : "PC FF, Channel 'Line'");
    }
}

// --- register block ---------------------------------------------------------------

Bytes Read1E(std::vector<uint16_t> const& words)
{
    Bytes reply{0x81, 0x00};
    for (uint16_t word : words) {
        reply.push_back(static_cast<unsigned char>(word & 0xFF));
        reply.push_back(static_cast<unsigned char>(word >> 8));
    }
    return reply;
}

// D100, 4 words under an FX device: one read of D100-D103 each second.
TEST(MelsecRegisterBlock, ReadsItsWordsEverySecond)
{
    MelsecDeviceRig rig(0);
    rig.StartPoll();
    rig.Reply({0x95, 0x00, 0xF3});
    ASSERT_TRUE(rig.device->IsDeviceOnline());
    TestBlock& block = rig.AddBlock("D100", 4);
    EXPECT_FALSE(block.HasConfigurationError());
    size_t const before = rig.SentCount();
    rig.Advance(1000);
    ASSERT_EQ(rig.SentCount(), before + 1);
    // 1E word read: PC FF, timer, D100, 4 words.
    EXPECT_EQ(Hex(rig.LastSent()), "01FF0A00640000002044" "0400");
    rig.Reply(Read1E({1, 2, 3, 0xABCD}));
    rig.OnTask([] {});
    EXPECT_EQ(block.GetRegisterWords()[0], 1);
    EXPECT_EQ(block.GetRegisterWords()[3], 0xABCD);
    rig.Advance(999);
    EXPECT_EQ(rig.SentCount(), before + 1);
    rig.Advance(1);
    EXPECT_EQ(rig.SentCount(), before + 2);
}

// An address of the QnA/Q syntax only stops the block under an FX device;
// a valid address starts it again.
TEST(MelsecRegisterBlock, AddressFollowsTheDevicesScheme)
{
    MelsecDeviceRig rig(2);
    rig.StartPoll();
    rig.Reply({0x95, 0x00, 0x93});
    rig.Reply({0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x59, 0xC0});
    ASSERT_TRUE(rig.device->IsDeviceOnline());
    TestBlock& block = rig.AddBlock("SD100", 2);
    EXPECT_FALSE(block.HasConfigurationError());
    EXPECT_EQ(block.GetStartAddress().GetAddressScheme()->m_SchemeType, DataAddressRegs::AddressSchemeMelsecQnAQ);

    rig.SetPLCType(0);
    rig.OnTask([&] { block.OnParentChange(TagConfigChangeClientEdit); });
    EXPECT_TRUE(block.HasConfigurationError());
    EXPECT_NE(block.GetInvalidAddressReport().find("Address"), std::string::npos) << block.GetInvalidAddressReport();
    size_t const stopped = rig.SentCount();
    rig.Advance(3000);
    EXPECT_EQ(rig.SentCount(), stopped);

    rig.ConfigureBlock("D100", 2);
    EXPECT_FALSE(block.HasConfigurationError());
    EXPECT_EQ(block.GetStartAddress().GetAddressScheme()->m_SchemeType, DataAddressRegs::AddressSchemeMelsecFX);
    rig.Advance(1000);
    EXPECT_EQ(rig.SentCount(), stopped + 1);
}

} // namespace ZV_TEST_FILE_ID
