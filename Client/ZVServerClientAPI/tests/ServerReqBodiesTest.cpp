// Request bodies as each class writes them, and replies as each reads them,
// without a link.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "ServerReqDBIGetState.h"
#include "ServerReqLogoff.h"
#include "ServerReqLogon.h"
#include "ServerReqLoopback.h"
#include "ServerReqLoopbackVMValue.h"
#include "ServerReqNegotiateVersion.h"
#include "ServerReqQueryClientAccess.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagFileRead.h"
#include "ServerReqTagFileReadGraphicPage.h"
#include "ServerReqTagGetMenu.h"
#include "ServerReqTagMultiCommand.h"
#include "ServerReqTagTemplate.h"
#include "ServerReqTagTemplateSetPropOverride.h"
#include "ServerReqUpdateDataFormatSettings.h"
// Server-to-server requests.
#include "ClientAccessContext.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerReqServerToServerProcessUpdate.h"
#include "ServerReqServerToServerQueryStateManager.h"
#include "ServerReqServerToServerRouteReq.h"
#include "ZVTimestamp.h"
#include "SourceLocation.h"
#include "ZVDataSink.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using Bytes = std::vector<uint8_t>;

// Mirrors the string form a link takes after negotiating: version 8 uses the UTF-8 length form,
// version 9 the 7-bit one. Save, Load and Encode all go through it, so expected and actual bytes
// have the same form.
BinaryStringLength ModeOf(uint16_t version)
{
    return version < 9 ? BinaryStringLengthUTF8 : BinaryStringLength7Bit;
}

class VectorSink : public ZVDataSink {
public:
    void AddByte(unsigned char byte) override { bytes.push_back(byte); }
    Bytes bytes;
};

Bytes BytesOf(BinaryOutputBuffer const& buffer)
{
    // Copying through a sink leaves the buffer as it was, so the same buffer can be read again.
    VectorSink sink;
    buffer.CopyAllDataToDataSink(sink);
    return sink.bytes;
}

// What the request writes, or nothing when it refuses to.
bool Save(CServerReq& req, uint16_t version, Bytes& body)
{
    BinaryOutputBuffer out(ModeOf(version));
    bool const ok = req.SaveRequest(version, out);
    // The body is replaced on each call, whatever SaveRequest returned, so one Bytes object can
    // serve several calls in a row.
    body = BytesOf(out);
    return ok;
}

// Loads a reply body as the link does: a stream running out is a failure.
bool Load(CServerReq& req, uint16_t version, Bytes const& body)
{
    BinaryInputFromReadOnlyData in(ModeOf(version), body.data(), static_cast<unsigned>(body.size()));
    // Running out of data is reported by an exception, which becomes the same false as a refused
    // reply. Tests therefore cannot tell the two apart by the result.
    try {
        return req.LoadReply(version, static_cast<uint32_t>(body.size()), in);
    } catch (std::exception const&) {
        return false;
    }
}

// Builds expected bytes through the stream itself (strings, values).
Bytes Encode(uint16_t version, std::function<void(CBinaryOutput&)> const& write)
{
    // Numbers are written in the width of their C++ type, so the casts in the callbacks are part
    // of the expected layout: a uint16_t 69 takes two bytes, while a plain 2u takes four.
    BinaryOutputBuffer out(ModeOf(version));
    write(out);
    return BytesOf(out);
}

CValue Dint(int value)
{
    CValue v;
    v.SetInteger(value, ET_DINT);
    return v;
}

CValue Text(char const* text)
{
    CValue v;
    v.SetString(text, ET_STRING);
    return v;
}

// Each row makes a request, saves it at one version and compares its type number and its exact
// bytes. Simple bodies are written out by hand; those holding settings, values or menus are built
// with Encode, because their inner layout belongs to other classes.
TEST(ServerReqBodies, RequestBodies)
{
    CValue const arguments[] = {Dint(1), Text("x")};
    uint8_t const imageTypes[] = {1, 7};
    CDataFormatSettings const settings;
    struct Case {
        char const* name;
        std::function<std::unique_ptr<CServerReq>()> make;
        uint16_t version;
        uint16_t type;
        Bytes body;
    };
    // In the rows written by hand, a string is a length byte and its characters, so the logon of
    // "u" and "pw" is 1 'u' 2 'p' 'w'. Numbers have their low byte first: the template's 3 is 3 0,
    // and the graphic page's count of two image types is 2 0 0 0. A source location is split, so
    // "Main?File=a.st" goes out as the two strings "Main" and "a.st".
    Case const cases[] = {
        {"Negotiate", [&] { return std::make_unique<CServerReqNegotiateVersion>(settings, 5, "app", 69); }, 1, 1,
         Encode(1,
                [&](CBinaryOutput& out) {
                    // The body is saved at version 1, as nothing has been agreed yet, and carries
                    // the offered version 69 inside. The settings follow the offered version, not
                    // the one the body is saved at.
                    out << static_cast<uint16_t>(69) << true;
                    settings.SaveDataFormatSettings(69, out);
                    out.Write7BitEncodedInt(5);
                    out << "app";
                })},
        {"Negotiate at 12", [&] { return std::make_unique<CServerReqNegotiateVersion>(settings, 5, "app", 12); }, 1,
         1, Encode(1, [&](CBinaryOutput& out) {
             // An offer of 12 ends after the settings: the flag, the number 5 and the name "app"
             // are left out.
             out << static_cast<uint16_t>(12);
             settings.SaveDataFormatSettings(12, out);
         })},
        {"Loopback 0", [] { return std::make_unique<CServerReqLoopback>(0); }, 69, 3, {}},
        {"GetState", [] { return std::make_unique<CServerReqDBIGetState>(true); }, 69, 6, {1}},
        {"GetState plain", [] { return std::make_unique<CServerReqDBIGetState>(false); }, 69, 6, {0}},
        {"Logon", [] { return std::make_unique<CServerReqLogon>("u", CZVSecureWString("pw")); }, 69, 57,
         {1, 'u', 2, 'p', 'w'}},
        {"Logoff", [] { return std::make_unique<CServerReqLogoff>(); }, 69, 58, {}},
        {"QueryClientAccess", [] { return std::make_unique<CServerReqQueryClientAccess>(); }, 69, 70, {}},
        {"UpdateDataFormatSettings", [&] { return std::make_unique<ServerReqUpdateDataFormatSettings>(settings); },
         69, 78, Encode(69, [&](CBinaryOutput& out) { settings.SaveDataFormatSettings(69, out); })},
        {"TagCommand", [&] { return std::make_unique<ServerReqTagCommand>("t", "c", 2, arguments); }, 69, 12,
         Encode(69,
                [&](CBinaryOutput& out) {
                    // The argument count is a single byte, followed by the values in the order of
                    // the array.
                    out << "t" << "c" << static_cast<uint8_t>(2);
                    arguments[0].SaveValue(69, out);
                    arguments[1].SaveValue(69, out);
                })},
        {"TagFileRead", [] { return std::make_unique<ServerReqTagFileRead>(0, "t", "f.st"); }, 69, 42,
         {1, 't', 4, 'f', '.', 's', 't'}},
        {"TagFileRead location", [] { return std::make_unique<ServerReqTagFileRead>(CSourceLocation("Main?File=a.st")); },
         69, 42, {4, 'M', 'a', 'i', 'n', 4, 'a', '.', 's', 't'}},
        {"GraphicPage", [&] { return std::make_unique<ServerReqTagFileReadGraphicPage>("g", 2, imageTypes, true); },
         69, 64, {1, 'g', 2, 0, 0, 0, 1, 7, 1}},
        {"GetMenu at 63", [] { return std::make_unique<ServerReqTagGetMenu>("t", 9, 1); }, 63, 25,
         Encode(63,
                [](CBinaryOutput& out) {
                    // At version 63 the 9 given to the constructor is not sent; the menu data
                    // follows the tag name directly.
                    out << "t";
                    CTagMenuData menu;
                    menu.SetOptions(1);
                    menu.SaveTagMenuRequest(63, out);
                })},
        {"GetMenu at 64", [] { return std::make_unique<ServerReqTagGetMenu>("t", 9, 1); }, 64, 25,
         Encode(64,
                [](CBinaryOutput& out) {
                    // From this version the 9 is sent as one byte between the tag name and the
                    // menu data.
                    out << "t" << static_cast<uint8_t>(9);
                    CTagMenuData menu;
                    menu.SetOptions(1);
                    menu.SaveTagMenuRequest(64, out);
                })},
        {"MultiCommand",
         [&] {
             auto multi = std::make_unique<ServerReqTagMultiCommand>();
             // The leading 0 of each call does not appear in the body. A command without arguments
             // may pass a null array, as its count is 0.
             multi->AddTagCommand(0, "a", "c", 0, nullptr);
             multi->AddTagCommand(0, "b", "d", 2, arguments);
             return multi;
         },
         69, 14,
         Encode(69,
                [&](CBinaryOutput& out) {
                    // The number of commands comes first in four bytes, then each command in the
                    // order it was added, with its own one-byte argument count and its values
                    // right behind it.
                    out << 2u << "a" << "c" << static_cast<uint8_t>(0) << "b" << "d" << static_cast<uint8_t>(2);
                    arguments[0].SaveValue(69, out);
                    arguments[1].SaveValue(69, out);
                })},
        {"TagTemplate", [] { return std::make_unique<ServerReqTagTemplate>("t", 3); }, 69, 79, {1, 't', 3, 0}},
        {"SetPropOverride", [] { return std::make_unique<ServerReqTagTemplateSetPropOverride>("t", "p", true); }, 69,
         80, {1, 't', 1, 'p', 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = c.make();
        EXPECT_EQ(req->GetType(), c.type);
        Bytes body;
        // An ASSERT, since after a refusal there would be no body worth comparing.
        ASSERT_TRUE(Save(*req, c.version, body));
        EXPECT_EQ(body, c.body);
    }
}

TEST(ServerReqBodies, OverLongArgumentListsAreRefused)
{
    CValue const arguments[5] = {Dint(1), Dint(2), Dint(3), Dint(4), Dint(5)};
    uint8_t const imageTypes[6] = {1, 2, 3, 4, 5, 6};
    // The constructors take lists that are too long; the refusal comes when the request is saved,
    // with the reason in GetError. Five arguments are too many for a command, while a graphic page
    // takes five image types and refuses six.
    ServerReqTagCommand command("t", "c", 5, arguments);
    ServerReqTagFileReadGraphicPage page("g", 6, imageTypes, false);
    ServerReqTagFileReadGraphicPage five("g", 5, imageTypes, false);
    Bytes body;
    EXPECT_FALSE(Save(command, 69, body));
    EXPECT_FALSE(command.GetError().m_Message.empty());
    EXPECT_FALSE(Save(page, 69, body));
    EXPECT_FALSE(page.GetError().m_Message.empty());
    EXPECT_TRUE(Save(five, 69, body));
}

TEST(ServerReqBodies, LogonWipesItsPasswordOnceWritten)
{
    CServerReqLogon logon("u", CZVSecureWString("secret"));
    EXPECT_TRUE(logon.HoldsPassword());
    Bytes body;
    ASSERT_TRUE(Save(logon, 69, body));
    // Writing the body ends the request's hold on the password, so a logon request cannot be
    // relied on to write the same body twice.
    EXPECT_FALSE(logon.HoldsPassword());
}

TEST(ServerReqBodies, NegotiateReplies)
{
    struct Case {
        char const* name;
        Bytes body;
        uint16_t negotiated;
        bool secure;
        uint8_t flags;
        ServerState::ServerStateValues state;
        bool standby;
    };
    // The reply grows with the version: two version bytes, then the secure flag, then the
    // authentication flags, then the state byte and two strings. Fields a server does not send
    // keep their defaults, which is why 12 and 35 yield flags 3. The last row reads as version 70,
    // secure 0, flags 3, state 8, "m" and "2".
    Case const cases[] = {
        // A version-12 server sends its version alone.
        {"12", {12, 0}, 12, false, 3, ServerState::Start, false},
        {"35", {35, 0, 1}, 35, true, 3, ServerState::Start, false},
        {"56", {56, 0, 0, 1}, 56, false, 1, ServerState::Start, false},
        {"69 single", {69, 0, 1, 2, 1, 1, 'p', 1, '1'}, 69, true, 2, ServerState::SingleServer, false},
        {"70 standby", {70, 0, 0, 3, 8, 1, 'm', 1, '2'}, 69, false, 3, ServerState::StandbyWaitForMain, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The request offers 69, which caps the result: a server answering 70 is still used at 69.
        // Replies are loaded at version 1, since the agreed version is only known once they are
        // read.
        CServerReqNegotiateVersion negotiate(CDataFormatSettings(), 0, "", 69);
        ASSERT_TRUE(Load(negotiate, 1, c.body));
        EXPECT_TRUE(negotiate.IsComplete());
        EXPECT_EQ(negotiate.GetNegotiatedVersion(), c.negotiated);
        EXPECT_EQ(negotiate.StartSecureMode(), c.secure);
        EXPECT_EQ(negotiate.GetAuthenticationFlags(), c.flags);
        // Bit 0 of the flags stands for integrated authentication, so 1 and 3 give true and 2
        // gives false.
        EXPECT_EQ(negotiate.ServerSupportsIntegratedAuthentication(), (c.flags & 1) != 0);
        EXPECT_EQ(negotiate.GetServerState().GetState(), c.state);
        EXPECT_EQ(negotiate.ConnectionToStandbyServer(), c.standby);
    }
    CServerReqNegotiateVersion standby(CDataFormatSettings(), 0, "", 69);
    // The two strings after the state byte are the name and the port of the standby server, in
    // that order.
    ASSERT_TRUE(Load(standby, 1, {69, 0, 0, 3, 8, 1, 'm', 1, '2'}));
    EXPECT_EQ(standby.GetStandbyServerName(), "m");
    EXPECT_EQ(standby.GetStandbyServerPort(), "2");
}

TEST(ServerReqBodies, LogonReplies)
{
    // Stands for the 20 bytes that versions 18 and 30 expect between the success byte and the
    // messages. Versions 17 and 59 have no such bytes, and neither has a refusal.
    Bytes const twenty(20, 0xAB);
    Bytes withFields = {1};
    withFields.insert(withFields.end(), twenty.begin(), twenty.end());
    Bytes const messages = Encode(69, [](CBinaryOutput& out) {
        COutputLogToRawList log;
        log.PrintError("denied");
        out << log;
    });
    withFields.insert(withFields.end(), messages.begin(), messages.end());
    Bytes plain = {1};
    plain.insert(plain.end(), messages.begin(), messages.end());
    Bytes refused = {0};
    refused.insert(refused.end(), messages.begin(), messages.end());
    struct Case {
        char const* name;
        uint16_t version;
        Bytes body;
        bool loads;
        bool success;
    };
    // A refusal is a reply that loads well and reports no success; only a body that does not fit
    // its version fails to load. In the last row the reader takes the start of the messages for
    // the 20 bytes and cannot finish.
    Case const cases[] = {
        {"30 with fields", 30, withFields, true, true},
        {"18 with fields", 18, withFields, true, true},
        {"59 without", 59, plain, true, true},
        {"17 without", 17, plain, true, true},
        {"30 refused has none", 30, refused, true, false},
        {"30 without fields is short", 30, plain, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CServerReqLogon logon("u", CZVSecureWString("p"));
        ASSERT_EQ(Load(logon, c.version, c.body), c.loads);
        // After a failed load the fields of the request have no defined meaning here, so they are
        // not looked at.
        if (!c.loads)
            continue;
        EXPECT_EQ(logon.GetLogonSuccessful(), c.success);
        // An ASSERT, because the next line dereferences the entry.
        ASSERT_NE(logon.GetErrorLog().GetFirstEntry(), nullptr);
        EXPECT_EQ(logon.GetErrorLog().GetFirstEntry()->m_Text, "denied");
    }
}

TEST(ServerReqBodies, TagCommandReplies)
{
    CValue const arguments[] = {Dint(1), Text("x")};
    ServerReqTagCommand old("t", "x", 0, nullptr);
    // At version 40 the reply is just the result byte and the error text. With no description
    // sent, the request makes one from its command name.
    ASSERT_TRUE(Load(old, 40, Encode(40, [](CBinaryOutput& out) { out << static_cast<uint8_t>(0) << ""; })));
    EXPECT_EQ(old.GetDescription(), "Tag Command 'x'");
    EXPECT_TRUE(old.RequestSucceeded());

    ServerReqTagCommand current("t", "c", 2, arguments);
    ASSERT_TRUE(Load(current, 69, Encode(69, [](CBinaryOutput& out) {
                         // The order at version 69 is description, result code, output value,
                         // error text. The code 3 counts as a failure just as 1 does; only 0 is
                         // success.
                         out << "Start" << static_cast<uint8_t>(3);
                         Dint(9).SaveValue(69, out);
                         out << "bad\nworse";
                     })));
    EXPECT_EQ(current.GetDescription(), "Start");
    EXPECT_EQ(current.GetResultCode(), 3);
    EXPECT_FALSE(current.RequestSucceeded());
    EXPECT_TRUE(current.GetOutputValue().IsEqual(Dint(9)));
    EXPECT_EQ(current.GetErrorText(), "bad\nworse");

    std::string summary;
    current.GetTagCommandSummary(summary);
    EXPECT_EQ(summary, "c( 1, 'x' )");
    ServerReqTagCommand none("t", "c", 0, nullptr);
    // The string still holds the earlier summary, so the call has to replace it. Text arguments
    // are quoted and numbers are not, and an empty list prints as "c()" without inner spaces.
    none.GetTagCommandSummary(summary);
    EXPECT_EQ(summary, "c()");
}

TEST(ServerReqBodies, TagCommandLogResult)
{
    CValue const argument = Dint(1);
    ServerReqTagCommand ok("Tank", "Reset", 1, &argument);
    ASSERT_TRUE(Load(ok, 69, Encode(69, [](CBinaryOutput& out) {
                         out << "" << static_cast<uint8_t>(0);
                         // The output value is part of the reply even when it is empty; leaving it
                         // out would make the reader take the error text for a value.
                         CValue().SaveValue(69, out);
                         out << "";
                     })));
    ServerReqTagCommand failed("Tank", "Reset", 1, &argument);
    ASSERT_TRUE(Load(failed, 69, Encode(69, [](CBinaryOutput& out) {
                         out << "" << static_cast<uint8_t>(1);
                         CValue().SaveValue(69, out);
                         out << "line one\nline two\n";
                     })));
    COutputLogToRawList okLog;
    CErrorLog okErrors(&okLog);
    ok.LogResult(okErrors);
    ASSERT_EQ(okLog.GetLogEntries().size(), 1u);
    EXPECT_EQ(okLog.GetFirstEntry()->m_Text, "Command Reset( 1 ) on tag 'Tank' Completed.");
    // A completed command logs one line and does not raise the error count.
    EXPECT_EQ(okErrors.GetErrorCount(), 0u);

    COutputLogToRawList failedLog;
    CErrorLog failedErrors(&failedLog);
    failed.LogResult(failedErrors);
    std::vector<std::string> texts;
    for (auto const& entry : failedLog.GetLogEntries())
        texts.push_back(entry.m_Text);
    // The error text is split at its line breaks into entries of their own, and the break at the
    // end does not add an empty one: "line one\nline two\n" gives two entries.
    EXPECT_EQ(texts, (std::vector<std::string> {"Command Reset( 1 ) on tag 'Tank' Failed.",
                                                "The Velmarck SCADA Server reported these errors:", "line one",
                                                "line two"}));
}

TEST(ServerReqBodies, TagFileReplies)
{
    COutputLogToRawList messages;
    messages.PrintError("m");
    // Builds the reply to a file read or a page read: success and its messages, whether the file
    // exists, the linked flag if the version has it, the content, and a last part that differs
    // between the two requests. The flags let each caller choose the layout that belongs to its
    // version.
    auto const reply = [&](uint16_t version, bool success, bool linkedFlag, bool legacy, bool fileSet) {
        return Encode(version, [&](CBinaryOutput& out) {
            out << success << messages << true;
            if (linkedFlag)
                out << true;
            TagFileContent content;
            if (legacy)
                content.SaveFileContentLegacyMode(out);
            else
                content.SaveFileContent(out);
            // A graphic page reply ends with a file set, a plain file read with a second log, the
            // one GetFileLog returns.
            if (fileSet)
                CTagFileSet().SaveFileSet(version, out);
            else
                out << messages;
        });
    };
    struct Case {
        char const* name;
        uint16_t version;
        Bytes body;
        bool linked;
    };
    // Version 58 is the first here with the linked flag. Older replies lack it, and the request
    // then reports that the file is not linked. Version 53 also has the older content layout.
    Case const cases[] = {
        {"53 legacy content", 53, reply(53, true, false, true, false), false},
        {"57 no linked flag", 57, reply(57, true, false, false, false), false},
        {"58 linked flag", 58, reply(58, true, true, false, false), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ServerReqTagFileRead read(0, "t", "f");
        ASSERT_TRUE(Load(read, c.version, c.body));
        EXPECT_TRUE(read.GetSuccess());
        EXPECT_TRUE(read.GetFileExists());
        EXPECT_EQ(read.GetLinkedToTemplate(), c.linked);
        EXPECT_EQ(read.GetFileLog(), messages);
        std::string module;
        read.GetFileModuleName(module);
        // The module name joins the tag and the file with a dot.
        EXPECT_EQ(module, "t.f");
    }

    uint8_t const types[] = {1};
    ServerReqTagFileReadGraphicPage page("g", 1, types, true);
    // The page reader shares the layout up to the content and then expects the file set, so the
    // last argument has to be true here.
    ASSERT_TRUE(Load(page, 69, reply(69, true, true, false, true)));
    EXPECT_TRUE(page.GetPageExists());
    EXPECT_TRUE(page.GetLinkedToTemplate());
    // A refusal carries the success block alone.
    ServerReqTagFileReadGraphicPage refused("g", 1, types, true);
    ASSERT_TRUE(Load(refused, 69, Encode(69, [&](CBinaryOutput& out) { out << false << messages; })));
    EXPECT_FALSE(refused.GetSuccess());
    EXPECT_EQ(refused.GetErrorLog(), messages);
    // Without the page only the file set follows the success block.
    ServerReqTagFileReadGraphicPage setOnly("g", 1, types, false);
    ASSERT_TRUE(Load(setOnly, 69, Encode(69, [&](CBinaryOutput& out) {
                         out << true << messages;
                         CTagFileSet().SaveFileSet(69, out);
                     })));
    EXPECT_TRUE(setOnly.IsComplete());
}

TEST(ServerReqBodies, LoopbackRepliesMustMatchEveryByte)
{
    // The length is above 255, so a size or pattern kept in one byte would show. The saved body is
    // also the one right reply, so it is fed back unchanged first.
    CServerReqLoopback loopback(300);
    Bytes body;
    ASSERT_TRUE(Save(loopback, 69, body));
    ASSERT_EQ(body.size(), 300u);
    ASSERT_TRUE(Load(loopback, 69, body));
    EXPECT_TRUE(loopback.IsComplete());
    // The first, a middle and the last byte are tried. Each round starts from a clean copy with
    // one bit flipped, so a single wrong byte has to be enough.
    for (size_t at : {size_t(0), size_t(150), size_t(299)}) {
        Bytes spoiled = body;
        spoiled[at] ^= 0x01;
        EXPECT_FALSE(Load(loopback, 69, spoiled)) << at;
    }
    // Leaves 299 correct bytes, so this load can only fail because of the length.
    body.pop_back();
    EXPECT_FALSE(Load(loopback, 69, body));
}

TEST(ServerReqBodies, LoopbackVMValueCountsEqualValues)
{
    CValue const values[] = {Dint(1), Text("two"), Dint(3)};
    CServerReqLoopbackVMValue loopback(3, values);
    struct Case {
        char const* name;
        std::vector<CValue> reply;
        uint32_t equal;
        bool all;
    };
    // Counting stops at the first value that differs: in the second row the third value matches
    // again, yet the count is 1. A reply with fewer values still loads, but it is not all equal.
    Case const cases[] = {
        {"same", {Dint(1), Text("two"), Dint(3)}, 3, true},
        {"second differs", {Dint(1), Text("too"), Dint(3)}, 1, false},
        {"shorter", {Dint(1)}, 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes const body = Encode(69, [&](CBinaryOutput& out) {
            out << static_cast<uint32_t>(c.reply.size());
            for (CValue const& value : c.reply)
                value.SaveValue(69, out);
        });
        // The same request loads all three replies, so the count has to start from zero each time:
        // 3, then 1, then 1.
        ASSERT_TRUE(Load(loopback, 69, body));
        EXPECT_EQ(loopback.GetEqualCount(), c.equal);
        EXPECT_EQ(loopback.AllEqual(), c.all);
    }
    // A value cut short fails the reply.
    EXPECT_FALSE(Load(loopback, 69, {1, 0, 0, 0, ET_DINT, 1}));
}

// --- server-to-server requests ---

// Authenticate: round 1 is the byte 1; its reply (a 32-byte challenge) is
// answered in round 2 with SHA-256 over the challenge and the pass phrase in
// UTF-8 (the digest below was computed with Python's hashlib); the verdict
// is 3 until the round-2 reply is read.
TEST(ServerReqBodies, ServerToServerAuthenticateRounds)
{
    // The escapes \xc3\xbc are the two UTF-8 bytes of one letter. A hex escape runs on over all
    // hex digits, so it ends correctly here only because the next character, s, is not one.
    ServerReqServerToServerAuthenticate req(CZVSecureWString("Schl\xc3\xbcssel 7"));
    Bytes body;
    ASSERT_TRUE(Save(req, 69, body));
    EXPECT_EQ(body, Bytes({1}));

    // The length 32 in four bytes, low byte first, followed by the bytes 0 to 31. The expected
    // digest depends on these values and on the pass phrase, so changing either needs a new
    // digest.
    Bytes challenge {32, 0, 0, 0};
    for (uint8_t i = 0; i < 32; ++i)
        challenge.push_back(i);
    ASSERT_TRUE(Load(req, 69, challenge));
    // The load succeeds but the request is not complete, which tells the link to send a second
    // round.
    EXPECT_FALSE(req.IsComplete());
    EXPECT_EQ(req.GetAuthenticationResult(), 3);

    ASSERT_TRUE(Save(req, 69, body));
    // The round number 2, the digest's length 32 in four bytes and the 32 digest bytes, 37 bytes
    // in all.
    Bytes const expected = {2, 32, 0, 0, 0, 0x9b, 0xaf, 0xe3, 0x9c, 0x59, 0x25, 0x25, 0xa4, 0x07, 0xd3, 0x36,
                            0x4f, 0x20, 0xc2, 0x29, 0xa5, 0x6c, 0x85, 0xd8, 0x89, 0x94, 0x97, 0x0c, 0xa6,
                            0xaa, 0xba, 0x25, 0x00, 0x9b, 0x55, 0x59, 0x7c};
    EXPECT_EQ(body, expected);

    Bytes const verdict = Encode(69, [](CBinaryOutput& out) {
        // The final reply holds the result byte, the remote version in four bytes, the server
        // state and the time the remote server went main, in this order.
        out << static_cast<uint8_t>(0) << 378u;
        ServerState(ServerState::MainWithoutStandby).SaveServerState(out);
        out << CZVTimestamp(123456789LL);
    });
    ASSERT_TRUE(Load(req, 69, verdict));
    EXPECT_TRUE(req.IsComplete());
    EXPECT_EQ(req.GetAuthenticationResult(), 0);
    EXPECT_EQ(req.GetRemoteServerVersion(), 378u);
    EXPECT_EQ(req.GetRemoteServerState().GetState(), ServerState::MainWithoutStandby);
    EXPECT_EQ(req.GetRemoteServerTimeWentMain().GetValue(), 123456789LL);
}

// A challenge of any other length than 32, or one cut short, fails the load
// and leaves the request in round 1.
TEST(ServerReqBodies, ServerToServerAuthenticateRefusesOtherChallenges)
{
    Bytes shortChallenge {32, 0, 0, 0, 1, 2, 3};
    Bytes longLength {33, 0, 0, 0};
    // Four length bytes and 33 bytes of data, so the challenge is whole and only its length is
    // wrong. The short one announces 32 and holds 3.
    longLength.resize(4 + 33, 7);
    Bytes huge {0xff, 0xff, 0xff, 0xff, 1};
    for (Bytes const& reply : {shortChallenge, longLength, huge}) {
        // A fresh request for each reply, so that round 1 afterwards is due to this reply alone.
        ServerReqServerToServerAuthenticate req(CZVSecureWString("p"));
        EXPECT_FALSE(Load(req, 69, reply));
        EXPECT_EQ(req.GetRound(), 1);
        EXPECT_EQ(req.GetAuthenticationResult(), 3);
    }
}

// Query State Manager, Process Update and Route Request: bodies written and
// replies read.
TEST(ServerReqBodies, ServerToServerRequestBodies)
{
    ServerReqServerToServerQueryStateManager query(7);
    Bytes body;
    ASSERT_TRUE(Save(query, 69, body));
    // The 7 is not sent; the request merely keeps it for its caller. The reply is a single state
    // byte.
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(query.GetCallerValue(), 7u);
    ASSERT_TRUE(Load(query, 69, {ServerState::StandbySynchronising}));
    EXPECT_EQ(query.GetRemoteServerState().GetState(), ServerState::StandbySynchronising);

    // The payload keeps the 7-bit string form whatever buffer it came in.
    BinaryOutputBuffer payload(BinaryStringLengthUTF8);
    payload << std::string("ab");
    // The payload is moved into the request, so the local buffer must not be used after this.
    ServerReqServerToServerProcessUpdate update(3, std::move(payload));
    ASSERT_TRUE(Save(update, 69, body));
    // The first argument 3 in one byte, the payload length 3 in four, then the payload, where "ab"
    // is 2 'a' 'b'. An update without a payload still writes its length, as zero.
    EXPECT_EQ(body, Bytes({3, 3, 0, 0, 0, 2, 'a', 'b'}));
    EXPECT_EQ(update.GetUpdate().GetStringLengthMode(), BinaryStringLength7Bit);
    ServerReqServerToServerProcessUpdate complete(7);
    ASSERT_TRUE(Save(complete, 69, body));
    EXPECT_EQ(body, Bytes({7, 0, 0, 0, 0}));

    CClientAccessContext context("10.0.0.9");
    context.SetUserName("operator", 8);
    Bytes const routedBody = {5, 6, 7};
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, routedBody.data(), 3);
    // The 42 identifies the client's link on this side and is not part of the body. The 12 is the
    // type of the routed request, the number ServerReqTagCommand has.
    ServerReqServerToServerRouteReq route(42, context, 12, in);
    // How long the main server may still run it follows the body: the time
    // left, counted from a reading of the main's clock plus the time since.
    route.SetTimeLeft(100000000, 7654321, 20000000);
    ASSERT_TRUE(Save(route, 69, body));
    Bytes const expected = Encode(69, [&](CBinaryOutput& out) {
        context.SaveAccessContext(69, out);
        // The routed body goes out untouched behind its type and its length. The three times
        // follow as 64-bit numbers in the order SetTimeLeft takes them.
        out << static_cast<uint16_t>(12) << 3u;
        out.Write(routedBody.data(), 3);
        out.WriteInt64(100000000);
        out.WriteInt64(7654321);
        out.WriteInt64(20000000);
    });
    EXPECT_EQ(body, expected);
    EXPECT_EQ(route.GetClientLinkId(), 42u);
    // The reply: the outcome, and when the main ran it the routed request's
    // reply body as it is; an outcome this build does not know, or none, is
    // a request not run.
    struct Case {
        Bytes reply;
        ServerReqServerToServerRouteReq::RouteOutcome outcome;
        Bytes body;
    } const replies[] = {
        {{0, 9, 8, 7, 6}, ServerReqServerToServerRouteReq::RouteRan, {9, 8, 7, 6}},
        {{1}, ServerReqServerToServerRouteReq::RouteNotRunLate, {}},
        {{2}, ServerReqServerToServerRouteReq::RouteNotRunNotMain, {}},
        {{3}, ServerReqServerToServerRouteReq::RouteNotRunNotConfirming, {}},
        {{4}, ServerReqServerToServerRouteReq::RouteNotRunUnknown, {}},
        {{}, ServerReqServerToServerRouteReq::RouteNotRunUnknown, {}},
    };
    for (Case const& c : replies) {
        // An unknown outcome or an empty reply still loads, so true does not mean that the request
        // ran; the caller has to look at the outcome. The same object loads each row, so the reply
        // body of the first must be gone by the second.
        ASSERT_TRUE(Load(route, 69, c.reply));
        EXPECT_EQ(route.GetOutcome(), c.outcome) << c.reply.size();
        EXPECT_EQ(BytesOf(route.GetReply()), c.body);
    }
}

// Process Update replies: false carries nothing; true carries a payload that
// must lie inside the body.
TEST(ServerReqBodies, ServerToServerProcessUpdateReplies)
{
    struct Case {
        Bytes reply;
        bool loads;
        bool success;
        Bytes payload;
    };
    // The payload length has four bytes. The fourth row announces 3 with 2 there, the fifth
    // 4294967295 with none, and the last breaks off inside the length itself; all three fail. A
    // length of 0 is a valid, empty payload.
    Case const cases[] = {
        {{0}, true, false, {}},
        {{1, 2, 0, 0, 0, 'o', 'k'}, true, true, {'o', 'k'}},
        {{1, 0, 0, 0, 0}, true, true, {}},
        {{1, 3, 0, 0, 0, 'o', 'k'}, false, true, {}},
        {{1, 0xff, 0xff, 0xff, 0xff}, false, true, {}},
        {{1, 2, 0}, false, true, {}},
    };
    for (Case const& c : cases) {
        ServerReqServerToServerProcessUpdate update(2);
        EXPECT_EQ(Load(update, 69, c.reply), c.loads) << c.reply.size();
        // The success and payload columns of rows that fail to load are not compared.
        if (!c.loads)
            continue;
        EXPECT_EQ(update.GetSuccess(), c.success);
        EXPECT_EQ(BytesOf(update.GetReply()), c.payload);
    }
}

} // namespace ZV_TEST_FILE_ID
