// The MQTT client transactions driven with scripted broker packets: the
// requests as golden bytes, the replies as a table of accepted and refused
// packets, requests split by the maximum transmitted size, the password's
// redaction and the packet identifiers.
#include "FakeChannel.h"
#include "IOTxFrameBuffer.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTTagConnection.h"
#include "MQTTTransConnect.h"
#include "MQTTTransDisconnect.h"
#include "MQTTTransPing.h"
#include "MQTTTransPublish.h"
#include "MQTTTransSubscribe.h"
#include "MQTTTransUnsubscribe.h"
#include "MQTTTransactionRunner.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using mqtt_test::Bytes;
using mqtt_test::RunTransaction;

namespace {

// A transaction host with a password master key in a temporary folder.
class KeyedHost {
public:
    // The master key is created inside the temporary folder, so every KeyedHost starts with a key
    // of its own and a password stored by one host is meant to be read back through that same
    // host.
    KeyedHost() { m_Host.InitialisePasswordMasterKey(CZVFilePath(m_Folder.Path())); }

    // Gives the password in the form a transaction takes it: encrypted with this host's master key
    // and written as Base64 text. Tests pass the result as the password argument of
    // MQTTTransConnect, which has to decrypt it again while building the CONNECT.
    std::string StoredPassword(std::string const& password) const
    {
        PasswordValue value;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so does not
        // compile in a function that returns a string. After a failure the function carries on,
        // and the caller's own checks run on whatever text results.
        EXPECT_TRUE(value.SetPassword(*m_Host.GetPasswordMasterKey(), true, CZVSecureWString(password)));
        CTextOutputString out;
        value.ToBase64String(out);
        return out.GetString();
    }

    // The reference points into this object, so the KeyedHost must outlive each transaction built
    // on the host.
    CFakeTransactionHost& Host() { return m_Host; }

private:
    // Declared before m_Host on purpose: members are destroyed in reverse order, so the folder
    // holding the key outlasts the host that uses it.
    ZVTestTempDir m_Folder;
    CFakeTransactionHost m_Host;
};

// One identification serves all transactions here; no test looks at its values.
TagIdentification const Tag{7, 1};

// Collects what a frame log would show.
class VisiblePrinter final : public IOTxFrameBuffer::DataPrinter {
public:
    // Receives the bytes that may be shown. Successive runs are joined into one string, so a
    // search also finds text that spans two runs.
    void PrintTxData(unsigned char const* bytes, unsigned int count) override
    {
        m_Visible.append(reinterpret_cast<char const*>(bytes), count);
    }
    // A redacted stretch arrives only as a count, never as bytes. The counts are summed, so a test
    // can compare the total with the length of the secret.
    void PrintRedactedData(unsigned int count) override { m_Redacted += count; }

    std::string m_Visible;
    unsigned int m_Redacted = 0;
};

} // namespace

// Compares the first frame of each request type with fixed bytes. The runner gets no replies, so a
// request that expects one stops right after its frame has been recorded, which is all this test
// needs.
TEST(MQTTTransactions, RequestsAsGoldenBytes)
{
    // Declared ahead of the rows because their lambdas capture the host by reference and use it
    // later, in the loop.
    KeyedHost keyed;
    CFakeTransactionHost& host = keyed.Host();
    // SUBSCRIBE and UNSUBSCRIBE share this allocator. Their expected identifiers, 0001 and 0002,
    // therefore depend on the order of the rows: swapping them, or adding another row that takes
    // an identifier before them, changes the golden bytes.
    auto ids = std::make_shared<MQTTPacketIdAllocator>();
    struct Row {
        char const* name;
        std::function<std::unique_ptr<CChannelTrans>()> make;
        std::string hex;
        bool noReply;
    };
    // The second byte is the remaining length. For the bare CONNECT it is 6 (protocol name) + 1
    // (level) + 1 (flags) + 2 (keep-alive, 002D = 45) + 2 + 3 (client identifier) = 15 = 0F. The
    // will adds 3 + 9 bytes and gives 1B, user name and password add 3 + 4 and give 16. Flags 2E
    // are clean session 02, will 04, will QoS 1 08 and will retain 20; C2 is user name 80,
    // password 40 and clean session 02.
    Row const rows[] = {
        {"bare CONNECT: clean session only, keep-alive 45",
         [&] { return std::make_unique<MQTTTransConnect>(host, Tag, 45, "ZVC", "", "Offline", "", ""); },
         "100F00044D5154540402002D00035A5643", false},
        {"CONNECT with a will: flags 0x2E, will topic and offline value",
         [&] { return std::make_unique<MQTTTransConnect>(host, Tag, 45, "ZVC", "w", "Offline", "", ""); },
         "101B00044D515454042E002D00035A5643000177" "00074F66666C696E65", false},
        {"CONNECT with user name and password: flags 0xC2",
         [&] {
             // The password is encrypted only when the row is run, with the key of the same host
             // that the transaction later decrypts it with.
             return std::make_unique<MQTTTransConnect>(host, Tag, 45, "ZVC", "", "Offline", "u",
                                                       keyed.StoredPassword("pw"));
         },
         "101600044D51545404C2002D00035A5643" "000175" "00027077", false},
        {"PINGREQ", [&] { return std::make_unique<MQTTTransPing>(host, Tag); }, "C000", false},
        {"DISCONNECT expects no reply", [&] { return std::make_unique<MQTTTransDisconnect>(host, Tag); }, "E000",
         true},
        {"PUBLISH QoS 1 retained: topic, identifier, text",
         [&] { return std::make_unique<MQTTTransPublish>(host, Tag, 6, "a/b", "42", 4096); },
         "3309" "0003612F62" "0006" "3432", false},
        {"SUBSCRIBE: identifier, each topic with QoS 0",
         [&] {
             // The remaining length 0B is 2 for the identifier, then 2 + 1 + 1 for "a" and 2 + 2 +
             // 1 for "bc", the last byte of each being the requested QoS.
             auto subscribe = std::make_unique<MQTTTransSubscribe>(host, Tag, ids, 4096);
             subscribe->AddTopic("a");
             subscribe->AddTopic("bc");
             return subscribe;
         },
         "820B" "0001" "00016100" "0002626300", false},
        {"UNSUBSCRIBE: identifier, each topic",
         [&] {
             // The same two topics without the QoS bytes: 2 + 3 + 4 = 9.
             auto unsubscribe = std::make_unique<MQTTTransUnsubscribe>(host, Tag, ids, 4096);
             unsubscribe->AddTopic("a");
             unsubscribe->AddTopic("bc");
             return unsubscribe;
         },
         "A209" "0002" "000161" "00026263", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Built here and not in the table, so transactions are created and run one at a time, in
        // row order.
        std::unique_ptr<CChannelTrans> transaction = row.make();
        mqtt_test::TransactionRun const run = RunTransaction(*transaction, {});
        ASSERT_TRUE(run.m_bBegun);
        // Guards the index 0 used by the two checks below.
        ASSERT_FALSE(run.m_Frames.empty());
        EXPECT_EQ(run.Hex(0), row.hex);
        EXPECT_EQ(run.m_NoReply[0], row.noReply);
    }
}

// The runner hands an empty frame to a transaction that expects no reply, so DISCONNECT has to
// finish with success on that alone, although the list of replies is empty.
TEST(MQTTTransactions, DisconnectSucceedsOnceSent)
{
    CFakeTransactionHost host;
    MQTTTransDisconnect disconnect(host, Tag);
    mqtt_test::TransactionRun const run = RunTransaction(disconnect, {});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_TRUE(disconnect.IsSuccess());
}

TEST(MQTTTransactions, PasswordBytesAreRedactedAndNeverLogged)
{
    KeyedHost keyed;
    std::string const secret = "s3cr3t-Pw";
    MQTTTransConnect connect(keyed.Host(), Tag, 45, "ZVC", "", "Offline", "operator", keyed.StoredPassword(secret));
    // The reply is a CONNACK with return code 0, which lets the transaction run to its end so that
    // the log searched below covers the reply as well as the request.
    mqtt_test::TransactionRun const run = RunTransaction(connect, {{0x20, 0x02, 0x00, 0x00}});
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_TRUE(connect.IsSuccess());
    // The clear password is on the wire, length-prefixed, at the end.
    EXPECT_NE(run.Hex(0).find("0009" + mqtt_test::HexOf(secret)), std::string::npos);
    VisiblePrinter printer;
    // The runner keeps the whole frame, redacted zone included. Printing it through the redacting
    // path shows what a log would get from the very bytes that were checked above.
    run.m_Frames[0].PrintTxDataWithRedaction(0, run.m_Frames[0].GetLength(), &printer);
    // The redacted count must be exactly 9, the length of the secret. The two length bytes before
    // it stay visible, and a larger count would mean that other fields are hidden too.
    EXPECT_EQ(printer.m_Redacted, secret.size());
    EXPECT_EQ(printer.m_Visible.find(secret), std::string::npos);
    // The host's own log is searched as well, since a transaction could write the password there
    // without going through the printer.
    for (std::string const& line : keyed.Host().GetLog())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// Both rows must fail in BeginTransaction, before a frame exists, with an error text and a new
// channel state of 3.
TEST(MQTTTransactions, ConnectThatCannotBeBuiltSendsNothing)
{
    KeyedHost keyed;
    // A host on which no master key was initialised, so a stored password cannot be decrypted
    // through it.
    CFakeTransactionHost unkeyed;
    struct Row {
        char const* name;
        CFakeTransactionHost& host;
        std::string clientId;
        std::string password;
        std::string text;
    };
    // The first row's 4206 bytes are 10 for the fixed part of the CONNECT body, 2 + 4000 for the
    // client identifier, 2 + 10 for the will topic and 2 + 180 for the will text. The fixed header
    // is not in that sum. The second row needs far less than 4096 bytes, so only the password can
    // make it fail.
    Row const rows[] = {
        {"fields larger than the 4096-byte body", keyed.Host(), std::string(4000, 'c'), "",
         "The CONNECT request needs 4206 bytes, more than the 4096 bytes allowed."},
        {"a password without a master key", unkeyed, "ZVC", keyed.StoredPassword("pw"),
         "The password could not be decrypted (code 1)."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MQTTTransConnect connect(row.host, Tag, 45, row.clientId, "will/topic", std::string(180, 'o'), "",
                                 row.password);
        mqtt_test::TransactionRun const run = RunTransaction(connect, {});
        EXPECT_FALSE(run.m_bBegun);
        EXPECT_FALSE(connect.IsSuccess());
        EXPECT_EQ(connect.GetErrorText(), row.text);
        EXPECT_EQ(connect.GetNewChannelState(), 3);
    }
}

// Feeds one reply to a fresh transaction per row and checks how it ends. In this table code 12
// goes with a wrong length and code 13 with a wrong type, a wrong identifier or a refused
// connection.
TEST(MQTTTransactions, RepliesAreCheckedBeforeUse)
{
    CFakeTransactionHost host;
    // Each transaction takes identifiers from an allocator of its own.
    std::deque<std::shared_ptr<MQTTPacketIdAllocator>> ids;
    auto connect = [&] { return std::make_unique<MQTTTransConnect>(host, Tag, 45, "ZVC", "", "", "", ""); };
    auto ping = [&] { return std::make_unique<MQTTTransPing>(host, Tag); };
    auto publish = [&] { return std::make_unique<MQTTTransPublish>(host, Tag, 6, "a/b", "42", 4096); };
    auto subscribe = [&] {
        // The new allocator starts at 1, so the SUBACK rows can expect identifier 1 wherever they
        // stand in the table. The deque holds a pointer to each allocator until the test ends, and
        // growing it at the end does not move the pointers already stored.
        auto transaction = std::make_unique<MQTTTransSubscribe>(host, Tag, ids.emplace_back(std::make_shared<MQTTPacketIdAllocator>()), 4096);
        transaction->AddTopic("a");
        return transaction;
    };
    // Built like subscribe, again with a fresh allocator, so UNSUBACK rows expect identifier 1
    // too.
    auto unsubscribe = [&] {
        auto transaction = std::make_unique<MQTTTransUnsubscribe>(host, Tag, ids.emplace_back(std::make_shared<MQTTPacketIdAllocator>()), 4096);
        transaction->AddTopic("a");
        return transaction;
    };
    struct Row {
        char const* name;
        std::function<std::unique_ptr<CChannelTrans>()> make;
        Bytes reply;
        uint8_t code;
        std::string text;
        int newState; // CONNECT only
        unsigned int deviceCode;
    };
    // Some rows fix the order of checks: the SUBACK of the wrong type is also 4 bytes long instead
    // of 5, yet the type is what gets reported. The type is the high half of the first byte, so B0
    // reads as 11. Identifiers are read high byte first: 01 01 is 1 * 256 + 1 = 257. The accepted
    // CONNACK has its session-present bit set, which must not count as an error. Only a refusal by
    // the broker fills the device code, with the return code it sent.
    Row const rows[] = {
        {"CONNACK accepted", connect, {0x20, 0x02, 0x01, 0x00}, 0, "", 15, 0},
        {"CONNACK of 5 bytes", connect, {0x20, 0x03, 0x00, 0x00, 0x00}, 12,
         "CONNECT: Invalid reply length 5 bytes, 4 bytes expected", 3, 0},
        {"not a CONNACK", connect, {0x90, 0x02, 0x00, 0x00}, 13, "CONNECT: Reply message type is 9, when 2 was expected",
         3, 0},
        {"bad user name or password", connect, {0x20, 0x02, 0x00, 0x04}, 13,
         "Connection Refused, bad user name or password", 6, 4},
        {"unknown return code", connect, {0x20, 0x02, 0x00, 0x09}, 13, "Connection Refused, unknown reason", 6, 9},
        {"remaining length of five bytes", connect, {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 12,
         "CONNECT: Invalid reply length 6 bytes, 4 bytes expected", 3, 0},
        {"remaining length cut short", connect, {0x20, 0x82}, 12,
         "CONNECT: Invalid reply length 2 bytes, 4 bytes expected", 3, 0},
        {"empty frame", connect, {}, 12, "CONNECT: Invalid reply length 0 bytes, 4 bytes expected", 3, 0},
        {"PINGRESP", ping, {0xD0, 0x00}, 0, "", -1, 0},
        {"PINGRESP of the wrong type", ping, {0x90, 0x02, 0x00, 0x01}, 13,
         "PING: Reply message type is 9, when 13 was expected", -1, 0},
        {"PUBACK", publish, {0x40, 0x02, 0x00, 0x06}, 0, "", -1, 0},
        {"PUBACK with another identifier", publish, {0x40, 0x02, 0x00, 0x07}, 13,
         "PUBLISH: Reply message PacketId is 7, but 6 was expected", -1, 0},
        {"PUBACK of 3 bytes", publish, {0x40, 0x01, 0x00}, 12, "PUBLISH: Invalid reply length 3 bytes, 4 bytes expected",
         -1, 0},
        {"SUBACK", subscribe, {0x90, 0x03, 0x00, 0x01, 0x00}, 0, "", -1, 0},
        {"SUBACK of the wrong type", subscribe, {0xB0, 0x02, 0x00, 0x01}, 13,
         "SUBSCRIBE: Reply message type is 11, when 9 was expected", -1, 0},
        {"SUBACK with one code too many", subscribe, {0x90, 0x04, 0x00, 0x01, 0x00, 0x00}, 12,
         "SUBSCRIBE: Invalid reply length 6 bytes, 5 bytes expected", -1, 0},
        {"SUBACK with another identifier", subscribe, {0x90, 0x03, 0x00, 0x02, 0x00}, 13,
         "SUBSCRIBE: Reply message PacketId is 2, but 1 was expected", -1, 0},
        {"UNSUBACK", unsubscribe, {0xB0, 0x02, 0x00, 0x01}, 0, "", -1, 0},
        {"UNSUBACK with another identifier", unsubscribe, {0xB0, 0x02, 0x01, 0x01}, 13,
         "UNSUBSCRIBE: Reply message PacketId is 257, but 1 was expected", -1, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CChannelTrans> transaction = row.make();
        // The list holds exactly one packet, even for the empty-frame row. An empty packet is
        // still handed to the transaction, whereas an empty list would end the run before any
        // reply was processed.
        mqtt_test::TransactionRun const run = RunTransaction(*transaction, {row.reply});
        // A refused reply must finish the transaction as well; it may not leave it waiting or send
        // the request again.
        ASSERT_TRUE(run.m_bFinished);
        EXPECT_EQ(transaction->GetCompletionCode(), row.code);
        EXPECT_EQ(transaction->GetErrorText(), row.text);
        EXPECT_EQ(transaction->GetDeviceErrorCode(), row.deviceCode);
        // Only the CONNECT rows give a state of 0 or more. The others use -1, which also keeps the
        // static_cast from being applied to a transaction of another class.
        if (row.newState >= 0)
            EXPECT_EQ(static_cast<MQTTTransConnect&>(*transaction).GetNewChannelState(), row.newState);
    }
}

// One topic is granted and one refused in the same SUBACK. The transaction still counts as
// successful, so a caller has to look at each topic's return code to learn of a refusal.
TEST(MQTTTransactions, SubackCodesStayWithTheirTopics)
{
    CFakeTransactionHost host;
    auto ids = std::make_shared<MQTTPacketIdAllocator>();
    MQTTTransSubscribe subscribe(host, Tag, ids, 4096);
    subscribe.AddTopic("ok");
    subscribe.AddTopic("refused");
    // Remaining length 4 is the identifier plus one code per topic, in the order the topics were
    // added: 00 for "ok", 80 for "refused".
    mqtt_test::TransactionRun const run = RunTransaction(subscribe, {{0x90, 0x04, 0x00, 0x01, 0x00, 0x80}});
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_TRUE(subscribe.IsSuccess());
    // ASSERT, because the next lines index both entries.
    ASSERT_EQ(subscribe.GetTopics().size(), 2u);
    EXPECT_EQ(subscribe.GetTopics()[0].m_ReturnCode, 0);
    EXPECT_EQ(subscribe.GetTopics()[1].m_ReturnCode, MQTTTransSubscribe::ReturnCodeFailure);
}

TEST(MQTTTransactions, TopicsAreSplitOverRequestsThatFitTheMaximumSize)
{
    CFakeTransactionHost host;
    auto ids = std::make_shared<MQTTPacketIdAllocator>();
    // With a limit of 64, a request takes 4 bytes for header and identifier and 2 + 20 + 1 for
    // each topic. Two topics make 50 bytes; a third would make 73.
    MQTTTransSubscribe subscribe(host, Tag, ids, 64);
    std::vector<std::string> topics;
    for (int i = 0; i < 10; ++i) {
        // Counting from 10 keeps the number at two digits, so all topics have the same 20 bytes
        // and the split comes out even.
        topics.push_back("plant/line/sensor-" + std::to_string(10 + i));
        ASSERT_EQ(topics.back().size(), 20u);
        subscribe.AddTopic(topics.back());
    }
    // Two topics a request: five SUBACKs with identifiers 1 to 5.
    std::vector<Bytes> replies;
    // The identifiers must match those of the requests one by one, because a SUBACK with another
    // identifier is refused. Each reply carries two codes, one for each topic of its request.
    for (uint8_t id = 1; id <= 5; ++id)
        replies.push_back({0x90, 0x04, 0x00, id, 0x00, 0x00});
    mqtt_test::TransactionRun const run = RunTransaction(subscribe, replies);
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_TRUE(subscribe.IsSuccess()) << subscribe.GetErrorText();
    ASSERT_EQ(run.m_Frames.size(), 5u);
    // One identifier per request, kept in the order of sending.
    EXPECT_EQ(subscribe.GetPacketIds(), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    std::string sent;
    for (size_t i = 0; i < run.m_Frames.size(); ++i) {
        IOTxFrameBuffer const& frame = run.m_Frames[i];
        EXPECT_EQ(frame.GetByte(0), 0x82);
        EXPECT_LE(frame.GetLength(), 64u);
        // Starts at 4 to skip the two header bytes and the identifier. Length and QoS bytes remain
        // between the topics, but each topic stays in one piece, so the search below can find it.
        for (unsigned int at = 4; at < frame.GetLength(); ++at)
            sent += static_cast<char>(frame.GetByte(at));
    }
    for (std::string const& topic : topics)
        EXPECT_NE(sent.find(topic), std::string::npos) << topic;
}

// A topic that no request of the maximum size can hold fails the whole
// transaction before anything is sent, wherever it stands in the list.
TEST(MQTTTransactions, ATopicThatFitsNoRequestFailsBeforeSending)
{
    struct Row {
        char const* name;
        bool subscribe;
        std::vector<std::string> topics;
        char const* text; // empty: the transaction begins
    };
    // The limit is tested from both sides: 59 bytes fail for either request type, 58 bytes are
    // accepted for SUBSCRIBE. In the first row two short topics come before the long one, so a
    // check of only the first topic would miss it.
    Row const rows[] = {
        {"SUBSCRIBE, the long topic last", true, {"a/b", "c/d", std::string(59, 'x')},
         "SUBSCRIBE: topic of 59 bytes does not fit a request of 64 bytes"},
        {"UNSUBSCRIBE, the long topic first", false, {std::string(59, 'x'), "a/b"},
         "UNSUBSCRIBE: topic of 59 bytes does not fit a request of 64 bytes"},
        {"the longest topic that fits", true, {"a/b", std::string(58, 'x')}, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        auto ids = std::make_shared<MQTTPacketIdAllocator>();
        // Held by the common base class, so that both kinds of request go through the same
        // AddTopic and BeginTransaction calls below.
        std::unique_ptr<MQTTTransTopicRequest> transaction;
        if (row.subscribe)
            transaction = std::make_unique<MQTTTransSubscribe>(host, Tag, ids, 64);
        else
            transaction = std::make_unique<MQTTTransUnsubscribe>(host, Tag, ids, 64);
        for (std::string const& topic : row.topics)
            transaction->AddTopic(topic);
        // Called directly and not through the runner, because the result of beginning is all that
        // matters here and no frame has to be built.
        bool const begun = transaction->BeginTransaction(1);
        EXPECT_EQ(begun, *row.text == '\0');
        if (!begun)
            EXPECT_EQ(transaction->GetErrorText(), row.text);
    }
}

TEST(MQTTTransactions, PublishTooLongForTheConnectionIsNeverSent)
{
    CFakeTransactionHost host;
    struct Row {
        size_t textLength;
        bool sent;
    };
    // Topic 3 + text + 9 must stay within 64.
    Row const rows[] = {{52, true}, {53, false}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.textLength);
        MQTTTransPublish publish(host, Tag, 1, "a/b", std::string(row.textLength, 'x'), 64);
        // The PUBACK carries identifier 1, the one given to the publish. In the refused row it is
        // never used, because the runner returns as soon as the transaction fails to begin.
        mqtt_test::TransactionRun const run = RunTransaction(publish, {{0x40, 0x02, 0x00, 0x01}});
        EXPECT_EQ(run.m_bBegun, row.sent);
        EXPECT_EQ(publish.IsSuccess(), row.sent);
        if (!row.sent)
            EXPECT_EQ(publish.GetErrorText(),
                      "The publish request would exceed the maximum limit for transmitted messages on this "
                      "connection.");
    }
}

TEST(MQTTPacketIdAllocator, RunsFromOneToFFFEAndNeverHandsOutFFFF)
{
    MQTTPacketIdAllocator ids;
    EXPECT_EQ(ids.GetNextIdentifier(), 1);
    uint16_t last = 1;
    // Takes the values 2 to FFFE, 65533 calls, and keeps only the last. The call after that must
    // start again at 1, so neither FFFF nor 0 is handed out; MQTT does not allow 0 as a packet
    // identifier.
    for (int i = 2; i <= 0xFFFE; ++i)
        last = ids.GetNextIdentifier();
    EXPECT_EQ(last, 0xFFFE);
    EXPECT_EQ(ids.GetNextIdentifier(), 1);
    EXPECT_EQ(ids.GetNextIdentifier(), 2);
}

TEST(MQTTTagConnection, KeepAliveIsThreePingIntervalsAtMost65535Seconds)
{
    struct Row {
        int64_t pingIntervalMS;
        uint16_t keepAlive;
    };
    // 15000 ms gives 3 * 15 = 45. 1500 ms gives 3, so the interval is cut to whole seconds before
    // it is multiplied; 4.5 seconds would not end up as 3. 21845 s gives exactly 65535, and 21846
    // s would give 65538, which no longer fits 16 bits and is held at 65535. An interval of 0
    // gives 0, which in MQTT turns the keep-alive off.
    Row const rows[] = {{15000, 45}, {0, 0}, {1500, 3}, {21845000, 65535}, {21846000, 65535}};
    for (Row const& row : rows)
        EXPECT_EQ(MQTTTagConnection::KeepAliveSeconds(row.pingIntervalMS), row.keepAlive) << row.pingIntervalMS;
}

} // namespace ZV_TEST_FILE_ID
