// The text report tag in a small collection: templates and what they
// generate or why they are refused, the runs and the report state, and the
// delivery states over the configuration. SQL statements run over a fake
// table "Plant.Pumps".
#include "ClientAccessContext.h"
#include "DriverManager.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "MessageServicesModule.h"
#include "MetadataTagType.h"
#include "MsgServicesTagTextReport.h"
#include "RecordingCollection.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "TextReportFixture.h"
#include "ZVTestTagFileText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

using text_report_test::At;
using text_report_test::ReportFixture;

// Ends every line with CR LF, the last one too, as the report does for SQL rows: "1" and "2" give
// "1\r\n2\r\n", and an empty list gives an empty text.
std::string Lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

TEST(TextReportTemplate, GeneratesTheOutput)
{
    struct Row {
        char const* name;
        char const* text;
        std::string output;
    };
    // Expression results are joined with nothing between them, so 1+2 and 4*5 give "3" and "20",
    // hence "320". CSV doubles the quotes inside a value and quotes a value that holds a comma or
    // a quote. A query without rows, such as Id = 7, adds no line. Without a blank before the
    // closing mark the table name loses its last letter, the query fails and the SQL error line is
    // written.
    Row const rows[] = {
        {"comment dropped", "A<!--c-->B", "AB"},
        {"expression", "<?ST 1+2 ?>", "3"},
        {"WSTRING without quotes", "[<?ST \"wide\" ?>]", "[wide]"},
        {"STRING without quotes", "[<?ST CONCAT('a', 'b') ?>]", "[ab]"},
        {"two expressions, nothing between", "<?ST 1+2   4*5 ?>", "320"},
        {"target in any case", "<?st 7 ?><?St 8?>", "78"},
        {"non-string literal text", "<?ST TRUE ?> <?ST 2.5 ?>", "TRUE 2.5"},
        {"empty instruction", "x<?ST ?>y", "xy"},
        {"CSV rows, quoted values, no header", "<?SQL CSV SELECT Id, Name FROM Plant.Pumps ?>",
         Lines({"1,\"a,b\"", "2,\"say \"\"hi\"\"\"", "3,"})},
        {"csv in any case", "<?SQL csv SELECT Id FROM Plant.Pumps WHERE Id = 2 ?>", Lines({"2"})},
        {"two statements in one instruction",
         "<?SQL CSV SELECT Id FROM Plant.Pumps WHERE Id = 1 CSV SELECT Name FROM Plant.Pumps WHERE Id = 1 ?>",
         Lines({"1", "\"a,b\""})},
        {"statement ended by ;", "<?SQL CSV SELECT Id FROM Plant.Pumps WHERE Id = 3; CSV SELECT Id FROM "
                                 "Plant.Pumps WHERE Id = 7 ?>",
         Lines({"3"})},
        {"last character before ?> is dropped", "<?SQL CSV SELECT Id FROM Plant.Pumps?>",
         Lines({"*** SQL Error ***"})},
        {"SQL and text around it", "<?SQL CSV SELECT Id FROM Plant.Pumps WHERE Id = 1 ?>end",
         Lines({"1"}) + "end"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own fixture, so neither the template nor the report state of one case
        // reaches the next.
        ReportFixture f;
        // The message list is tested before its first entry is read, because a template can be
        // refused here without the test knowing that a message exists.
        ASSERT_TRUE(f.SetTemplate(row.text)) << (f.TemplateMessages().empty() ? "" : f.TemplateMessages()[0].m_Text);
        EXPECT_EQ(f.Run(), row.output);
    }
}

// Without CSV the result set is a text table: heading, separator, rows.
TEST(TextReportTemplate, TableFormHasHeadingAndRows)
{
    ReportFixture f;
    ASSERT_TRUE(f.SetTemplate("<?SQL SELECT Id, Name FROM Plant.Pumps WHERE Id < 3 ?>"));
    std::string const output = f.Run();
    // The table is checked by its contents only, so column widths and the separator can change
    // without breaking the test.
    EXPECT_NE(output.find("Id"), std::string::npos) << output;
    EXPECT_NE(output.find("Name"), std::string::npos) << output;
    EXPECT_NE(output.find("a,b"), std::string::npos) << output;
    EXPECT_NE(output.find("say \"hi\""), std::string::npos) << output;
    // A comma followed by a quote would be CSV quoting. The table form must show the values as
    // they are, with neither added nor doubled quotes.
    EXPECT_EQ(output.find(",\""), std::string::npos) << output;
}

TEST(TextReportTemplate, ErrorsAreLocatedInTheTemplate)
{
    struct Row {
        char const* name;
        char const* text;
        int code;              // 0: any (the compiler's or the SQL parser's)
        char const* contains;  // in the first message
    };
    // The literal for the missing target is written in two pieces because two question marks
    // followed by > form a trigraph, which some language modes replace with a closing brace. The
    // ST syntax row starts its instruction on the second line, so its location must begin with
    // "(2,".
    Row const rows[] = {
        {"unsupported target", "ab\n<?XML x?>", MS_MSG_REPORT_PI_UNSUPPORTED, "'XML'"},
        {"space before the target", "<? ST 1?>", MS_MSG_REPORT_TARGET_MISSING, "Missing target name"},
        {"no target", "<?" "?>", MS_MSG_REPORT_TARGET_MISSING, "Missing target name"},
        {"DELETE", "<?SQL DELETE FROM Plant.Pumps ?>", MS_MSG_REPORT_DML_NOT_ALLOWED, "(DML)"},
        {"UPDATE after a SELECT", "<?SQL CSV SELECT Id FROM Plant.Pumps UPDATE Plant.Pumps SET Id = 4 ?>",
         MS_MSG_REPORT_DML_NOT_ALLOWED, "(DML)"},
        {"INSERT", "<?SQL INSERT INTO Plant.Pumps (Id) VALUES (9) ?>", MS_MSG_REPORT_DML_NOT_ALLOWED, "(DML)"},
        {"SQL syntax", "<?SQL SELECT FROM ?>", 0, "Plant.Report?File=ReportTemplate"},
        {"not a statement", "<?SQL DROP TABLE x ?>", 0, "Plant.Report?File=ReportTemplate"},
        {"ST syntax", "line 1\n  <?ST 1 + ?>", 0, "Plant.Report?File=ReportTemplate(2,"},
        {"ST unknown name", "<?ST Nothing ?>", 0, "Plant.Report?File=ReportTemplate(1,"},
        {"tag reference outside a tag database", "<?ST %'.Level' ?>", 0, "not supported in this context"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ReportFixture f;
        EXPECT_FALSE(f.SetTemplate(row.text));
        auto const messages = f.TemplateMessages();
        // The checks below index the first message, so an empty list has to end the test here.
        ASSERT_FALSE(messages.empty());
        // Code 0 is a marker in the table, not an expected code: the text is still checked, but
        // the number is left to the compiler or the SQL parser.
        if (row.code != 0)
            EXPECT_EQ(messages[0].m_Code, row.code);
        EXPECT_NE(messages[0].m_Text.find(row.contains), std::string::npos) << messages[0].m_Text;
        // The output lists every message; the state shows the first.
        std::string expected = "Unable to run the report due to the following errors in the report template:\r\n\r\n";
        // The expected listing is built from the same messages the fixture returned, so the test
        // pins their order and layout without repeating each text.
        for (auto const& message : messages)
            expected += "* " + message.m_Text + "\r\n";
        EXPECT_EQ(f.Text(), expected);
        EXPECT_EQ(f.report->GetReportQuality(), MsgServicesTagTextReport::ErrorQuality);
        // The status keeps at most 132 characters of the message, while the listing above holds it
        // in full.
        EXPECT_EQ(f.report->GetReportStatus(), messages[0].m_Text.substr(0, 132));
        EXPECT_EQ(f.report->GetReportStatusCode(), messages[0].m_Code);
    }
}

TEST(TextReportTemplate, XmlTargetIsNamedAt783WithItsLocation)
{
    ReportFixture f;
    EXPECT_FALSE(f.SetTemplate("ab\n  <?xml x?>"));
    auto const messages = f.TemplateMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_Text, "Plant.Report?File=ReportTemplate(2,3-12): error 783: Processing instruction "
                                  "'XML', is not supported.");
}

// An invalid template: Run fails with 784 and counts nothing, a timer run
// does nothing, every delivery state is 1.
TEST(TextReportRun, InvalidTemplateRunsNothing)
{
    // All three deliveries are fully configured, so the states checked below can only come from
    // the invalid template and not from missing settings.
    ReportFixture f({{"EmailAddress", CValue("ops@x", ET_WSTRING)},
                     {"EmailSMTPConnector", CValue("Mail", ET_WSTRING)},
                     {"MQTTConnection", CValue("Broker", ET_WSTRING)},
                     {"MQTTTopicName", CValue("plant/report", ET_WSTRING)},
                     {"UploadURL", CValue("http://127.0.0.1:9/x", ET_WSTRING)}});
    ASSERT_FALSE(f.SetTemplate("<?XML x?>"));
    std::string const listing = f.Text();
    // Taking the events removes those logged while the template was loaded. What is found further
    // down then belongs to the run command or the timer.
    f.TakeEvents();
    COutputLogToRawList messages;
    EXPECT_NE(f.RunCommand(messages), 0);
    ASSERT_NE(messages.GetFirstEntry(), nullptr);
    EXPECT_EQ(messages.GetFirstEntry()->m_Code, MS_MSG_REPORT_TEMPLATE_ERRORS);
    f.report->OnTimeout(nullptr, At(5000), 0);
    EXPECT_EQ(f.report->GetRunCount(), 0);
    // The error listing written at load must survive both attempts; a run that cleared the output
    // would take away the only full list of errors.
    EXPECT_EQ(f.Text(), listing);
    EXPECT_TRUE(f.TakeEvents().empty());
    for (auto const* status : {&f.report->GetEmailStatus(), &f.report->GetMQTTStatus(), &f.report->GetUploadStatus()})
        EXPECT_EQ(status->m_State, MsgServicesTagTextReport::StateNoReport);
    EXPECT_EQ(f.report->GetEmailStatus().m_Text, "No report to send");
    EXPECT_EQ(f.report->GetMQTTStatus().m_Text, "No report to publish");
    EXPECT_EQ(f.report->GetUploadStatus().m_Text, "No report to upload");
    // A pending id of 0 means that no upload was started.
    EXPECT_EQ(f.report->GetPendingUploadId(), 0u);
}

TEST(TextReportRun, EmptyTemplateRunsSuccessfully)
{
    ReportFixture f;
    EXPECT_EQ(f.report->GetReportStatus(), "Not yet run");
    // The default interval of 36000000 ms is 10 hours.
    EXPECT_EQ(f.report->GetSettings().m_RunIntervalMS, 36000000);
    ASSERT_TRUE(f.SetTemplate(""));
    f.TakeEvents();
    COutputLogToRawList messages;
    EXPECT_EQ(f.RunCommand(messages), 0);
    // No first entry means that the run reported no message at all, which is what separates this
    // case from a failed run.
    EXPECT_EQ(messages.GetFirstEntry(), nullptr);
    EXPECT_EQ(f.Text(), "");
    EXPECT_EQ(f.report->GetReportStatus(), "Report run successful");
    EXPECT_EQ(f.report->GetReportQuality(), 192);
    EXPECT_EQ(f.report->GetRunCount(), 1);
    EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"Report run successful"});
    // A timer run counts like a commanded one and takes its run time from the time passed in, so
    // the count goes from 1 to 2 and the run time becomes 7000.
    f.report->OnTimeout(nullptr, At(7000), 0);
    EXPECT_EQ(f.report->GetRunCount(), 2);
    EXPECT_EQ(f.report->GetRunTimeMS(), 7000);

    // The data block: time, quality, status, run count.
    f.report->SyncTagDatabaseFromLocalCache();
    // Layout of the block: the time in bytes 0 to 7, the quality in 8 and 9 with the low byte
    // first, the status string from byte 14, and the run count after it.
    std::vector<uint8_t> const data = f.block.GetData();
    ASSERT_EQ(data.size(), MsgServicesTagTextReport::DataSize);
    uint8_t const* record = data.data();
    int64_t time = 0;
    // The fields are copied out with memcpy because the buffer is a plain byte array, and reading
    // it through a wider pointer would break alignment and aliasing rules.
    std::memcpy(&time, record, 8);
    EXPECT_EQ(time, 7000);
    EXPECT_EQ(record[8] | (record[9] << 8), 192);
    // Byte 14 holds the string's length, here 21, and the characters start at byte 16.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(record + 16), record[14]), "Report run successful");
    int32_t count = 0;
    // The status field takes 134 bytes, two before the text and 132 for characters, so the count
    // starts at 14 + 134 = 148. The 132 is also where the status text is cut.
    std::memcpy(&count, record + 14 + 134, 4);
    EXPECT_EQ(count, 2);
}

// Failures during a run leave their place empty (an expression) or write
// the SQL error line, and every run repeats them; the output keeps the rest.
TEST(TextReportRun, RunTimeFailuresGoToTheRunsMessages)
{
    struct Row {
        char const* name;
        char const* text;
        char const* output;
    };
    // LEN('abc') is 3, so the divisor becomes 0 only when the expression runs. The second
    // expression still writes its 5, which shows that one failure does not end the run.
    Row const rows[] = {
        {"division by zero", "a<?ST 10 / (3 - LEN('abc')) ?>b<?ST 5 ?>", "ab5"},
        {"plan fails", "<?SQL CSV SELECT Id FROM Plant.Missing ?>x", "*** SQL Error ***\r\nx"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ReportFixture f;
        // Both templates must load: a missing table, like a zero divisor, is found only when the
        // report runs.
        ASSERT_TRUE(f.SetTemplate(row.text));
        // The second pass shows that a failure is reported again in full and that the output is
        // replaced, not appended to.
        for (int run = 0; run < 2; ++run) {
            f.TakeEvents();
            COutputLogToRawList messages;
            EXPECT_EQ(f.Run(messages), row.output);
            ASSERT_NE(messages.GetFirstEntry(), nullptr);
            std::string const first = messages.GetFirstEntry()->m_Text;
            EXPECT_EQ(f.report->GetReportQuality(), MsgServicesTagTextReport::ErrorQuality);
            EXPECT_EQ(f.report->GetReportStatus(), first.substr(0, 132));
            EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"Report run failed: " + first.substr(0, 132)});
        }
        // A run with errors is counted, unlike a run refused because of an invalid template.
        EXPECT_EQ(f.report->GetRunCount(), 2);
    }
}

// The loaded image's debug image goes to "Debug" and maps a run error back
// to its template line; a template that does not load leaves no line.
TEST(TextReportRun, RunErrorLocationNamesTheTemplateLine)
{
    ReportFixture f;
    // The two instructions share the second line and only the later one fails, so the location has
    // to come from the failing code and not from the first instruction.
    ASSERT_TRUE(f.SetTemplate("a\n<?ST 5 ?> <?ST 10 / (3 - LEN('abc')) ?>"));
    EXPECT_FALSE(ZVTestTagFileText(*f.files, "Debug").empty());
    COutputLogToRawList messages;
    // The blank between the two instructions is kept as text, and the failed expression adds
    // nothing after it.
    EXPECT_EQ(f.Run(messages), "a\r\n5 ");
    std::string const where = f.report->GetRunErrorLocation();
    std::string const line = ": Plant.Report?File=ReportTemplate(2)";
    // This check guards the subtraction below: if where were the shorter text, the unsigned
    // difference would wrap and substr would throw.
    ASSERT_GE(where.size(), line.size()) << where;
    EXPECT_EQ(where.substr(where.size() - line.size()), line);

    // A colon introduces the template line in the location, so its absence shows that no line is
    // given, not even the one from the previous template.
    EXPECT_FALSE(f.SetTemplate("<?ST 1 + ?>"));
    EXPECT_EQ(f.report->GetRunErrorLocation().find(':'), std::string::npos);
}

// Each expression runs under the instruction limit; a run that reaches it
// writes nothing for the expression and reports why.
TEST(TextReportRun, InstructionLimitStopsAnExpression)
{
    ReportFixture f;
    EXPECT_EQ(f.report->GetInstructionLimit(), 50000u);
    // CONCAT gives "abcd", LEN gives 4, and adding 1 gives 5.
    ASSERT_TRUE(f.SetTemplate("[<?ST LEN(CONCAT('a', 'b', 'c', 'd')) + 1 ?>]"));
    EXPECT_EQ(f.Run(), "[5]");
    // The new limit acts on the template already loaded. Two instructions are too few for this
    // expression, so only the brackets around it remain.
    f.report->SetInstructionLimit(2);
    COutputLogToRawList messages;
    EXPECT_EQ(f.Run(messages), "[]");
    EXPECT_NE(messages.GetFirstEntry(), nullptr);
}

TEST(TextReportDelivery, InitialStatesFollowTheConfiguration)
{
    CValue const empty("", ET_WSTRING);
    // The expected states are 2 for a delivery that is not configured, 3 for one with missing or
    // invalid settings, and 4 for one that is ready but has not sent yet.
    struct Row {
        char const* name;
        std::map<std::string, CValue> settings;
        uint8_t email, mqtt, upload;
        char const* uploadText;
    };
    Row const rows[] = {
        {"nothing configured", {}, 2, 2, 2, "No URL configured"},
        {"address without connector",
         {{"EmailAddress", CValue("ops@x", ET_WSTRING)}},
         3, 2, 2, "No URL configured"},
        {"connection without topic",
         {{"MQTTConnection", CValue("Broker", ET_WSTRING)}},
         2, 3, 2, "No URL configured"},
        {"everything",
         {{"EmailAddress", CValue("ops@x", ET_WSTRING)},
          {"EmailSMTPConnector", CValue("Mail", ET_WSTRING)},
          {"MQTTConnection", CValue("Broker", ET_WSTRING)},
          {"MQTTTopicName", CValue("plant/report", ET_WSTRING)},
          {"UploadURL", CValue("http://127.0.0.1:9/x", ET_WSTRING)}},
         4, 4, 4, "Not yet published"},
        {"options that do not parse",
         {{"UploadURL", CValue("http://127.0.0.1:9/x", ET_WSTRING)},
          {"UploadURLOptions", CValue("NoSuchOption=1", ET_WSTRING)}},
         2, 2, 3, "Options error: "},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ReportFixture f(row.settings);
        ASSERT_TRUE(f.SetTemplate("x"));
        EXPECT_EQ(f.report->GetEmailStatus().m_State, row.email);
        EXPECT_EQ(f.report->GetMQTTStatus().m_State, row.mqtt);
        EXPECT_EQ(f.report->GetUploadStatus().m_State, row.upload);
        // Only the beginning of the text is compared, so whatever follows "Options error: " is
        // left open.
        EXPECT_EQ(f.report->GetUploadStatus().m_Text.rfind(row.uploadText, 0), 0u)
            << f.report->GetUploadStatus().m_Text;
        // A run with incomplete settings sends nothing: the states stay.
        f.Run();
        // A delivery in state 4 is left out because the run moves it on; states 2 and 3 must stay
        // as they were.
        if (row.email != 4)
            EXPECT_EQ(f.report->GetEmailStatus().m_State, row.email);
        if (row.mqtt != 4)
            EXPECT_EQ(f.report->GetMQTTStatus().m_State, row.mqtt);
        if (row.upload != 4)
            EXPECT_EQ(f.report->GetUploadStatus().m_State, row.upload);
        // A pending id appears exactly for the deliveries that were ready, which proves that no
        // command was posted for incomplete settings.
        EXPECT_EQ(f.report->GetPendingEmailId() != 0, row.email == 4);
        EXPECT_EQ(f.report->GetPendingMQTTId() != 0, row.mqtt == 4);
    }
}

// Records before the upload fields: the options count as valid.
TEST(TextReportDelivery, OldRecordHasNoUpload)
{
    // The 338 passed to the fixture stands for a settings record that ends before the upload
    // fields.
    ReportFixture f({{"EmailAddress", CValue("ops@x", ET_WSTRING)}}, 338);
    ASSERT_TRUE(f.SetTemplate("x"));
    // Missing options must not count as a parse error; otherwise the upload would show incomplete
    // settings instead of not being configured.
    EXPECT_TRUE(f.report->AreUploadOptionsValid());
    EXPECT_EQ(f.report->GetUploadStatus().m_State, MsgServicesTagTextReport::StateNotConfigured);
}

// Two runs in quick succession: only the second e-mail's completion
// counts; a failure shows its first message and logs event 134.
TEST(TextReportDelivery, OnlyThePendingCommandUpdatesTheState)
{
    ReportFixture f({{"EmailAddress", CValue("ops@x", ET_WSTRING)},
                     {"EmailSMTPConnector", CValue("Mail", ET_WSTRING)},
                     {"MQTTConnection", CValue("Broker", ET_WSTRING)},
                     {"MQTTTopicName", CValue("plant/report", ET_WSTRING)}});
    ASSERT_TRUE(f.SetTemplate("x"));
    f.Run();
    // The first id is kept because the second run replaces the pending one, and the late
    // completion is played back with the old id.
    uint32_t const firstEmail = f.report->GetPendingEmailId();
    EXPECT_EQ(f.report->GetEmailStatus().m_Text, "Sending to ops@x");
    EXPECT_EQ(f.report->GetMQTTStatus().m_Text, "Publishing to plant/report");
    f.Run();
    uint32_t const secondEmail = f.report->GetPendingEmailId();
    uint32_t const secondMQTT = f.report->GetPendingMQTTId();
    EXPECT_NE(firstEmail, secondEmail);
    f.TakeEvents();

    // Although it reports success, this completion belongs to the replaced command: the state
    // stays at sending and no event is logged.
    f.report->OnTagCommandOnOtherTagComplete(firstEmail, 0, "", false);
    EXPECT_EQ(f.report->GetEmailStatus().m_State, MsgServicesTagTextReport::StateSending);
    EXPECT_TRUE(f.TakeEvents().empty());

    f.report->OnTagCommandOnOtherTagComplete(secondEmail, 13, "550 no such user", true);
    EXPECT_EQ(f.report->GetEmailStatus().m_State, MsgServicesTagTextReport::StateFailed);
    EXPECT_EQ(f.report->GetEmailStatus().m_Text, "550 no such user");
    EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"Report send to ops@x failed: 550 no such user"});

    // A successful publish changes the state and its text but logs no event, whereas a successful
    // e-mail logs one, as checked further down.
    f.report->OnTagCommandOnOtherTagComplete(secondMQTT, 0, "", false);
    EXPECT_EQ(f.report->GetMQTTStatus().m_State, MsgServicesTagTextReport::StateSent);
    EXPECT_EQ(f.report->GetMQTTStatus().m_Text, "Sent to plant/report");
    EXPECT_TRUE(f.TakeEvents().empty());

    // A failed delivery does not block the next run: the e-mail gets a new pending id and can end
    // as sent.
    f.Run();
    f.TakeEvents();
    f.report->OnTagCommandOnOtherTagComplete(f.report->GetPendingEmailId(), 0, "", false);
    EXPECT_EQ(f.report->GetEmailStatus().m_Text, "Sent to ops@x");
    EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"Report sent to ops@x"});
    // A command that failed without a message is no success.
    f.Run();
    // The result code alone decides: 5 with an empty text and a false last argument must still end
    // as failed.
    f.report->OnTagCommandOnOtherTagComplete(f.report->GetPendingMQTTId(), 5, "", false);
    EXPECT_EQ(f.report->GetMQTTStatus().m_State, MsgServicesTagTextReport::StateFailed);
}

// The context the report posts under holds the direct-write right and no
// other, so the connector and the MQTT connection take its commands while
// nothing else (writes, configuration) is allowed to it.
TEST(TextReportDelivery, ReportContextHoldsOnlyDirectWrite)
{
    CClientAccessContext const& context = MsgServicesTagTextReport::ReportAccessContext();
    EXPECT_EQ(context.GetCurrentUserName(), "TextReport");
    // Each row tests one right by itself. A combined mask could hide which of the rights is held.
    struct Row {
        uint32_t right;
        bool held;
    } const rows[] = {
        {CSecuritySettingsAccessRights::DirectWrite, true},
        {0x1, false},
        {0x2, false},
        {0x4, false},
        {0x8, false},
        {0x10, false},
        {0x40, false},
        {0x80, false},
        {0x100, false},
        {0x80000000u, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.right);
        // The answer must be the same in every zone tried, so the context's right does not depend
        // on a tag's security zone.
        for (uint8_t zone : {0, 1, 7})
            EXPECT_EQ(context.m_Rights.HasPrivilege(zone, row.right), row.held);
    }
}

} // namespace ZV_TEST_FILE_ID
