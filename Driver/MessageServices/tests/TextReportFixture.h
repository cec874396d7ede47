#pragma once

// A text report "Plant.Report" in a small collection, for the report's
// tests and its fuzz target: its files and data block, and an SQL source
// with the table Plant.Pumps (Id DINT, Name STRING) holding (1, 'a,b'),
// (2, 'say "hi"'), (3, NULL). Runs are made by calling the tag; the
// collection runs no tasks, so commands the report posts complete nowhere.
// Given a PlantTagHost, its expressions read the tags Plant.Level and
// Plant.Name by name.
#include "ClientAccessContext.h"
#include "ClientTagPropertyHost.h"
#include "DriverManager.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "MetadataTagType.h"
#include "MsgServicesTagTextReport.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVTestReadOnlyTagHost.h"
#include "ZVTestSqlTables.h"
#include "ZVTestTagFileText.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace text_report_test {

inline CZVTimestamp At(int64_t ms)
{
    CZVTimestamp time;
    time.SetVMTimeMS(ms);
    return time;
}

// Two tags for expressions to read by name, each at the start of its own
// data block: "Plant.Level" (LREAL 4.5, tag 1) and "Plant.Name" (STRING[16]
// 'Pump', tag 2).
class PlantTagHost : public ZVTestReadOnlyTagHost {
public:
    PlantTagHost()
    {
        double const level = 4.5;
        AddTag("Plant.Level", 4, ET_LREAL, 8).UpdateData(reinterpret_cast<uint8_t const*>(&level), sizeof level);
        uint8_t const name[] = {4, 0, 'P', 'u', 'm', 'p'};
        AddTag("Plant.Name", 8, ET_STRING, 18).UpdateData(name, sizeof name);
    }
};

// A report "Plant.Report" with the settings given, its files and data
// block, and a source with the table Plant.Pumps (Id DINT, Name STRING):
// (1, 'a,b'), (2, 'say "hi"'), (3, NULL).
struct ReportFixture {
    CRecordingCollection collection;
    FakeSqlTables::SourceList sources;
    MetadataTagMemoryLayoutCache layouts;
    std::unique_ptr<TagFileCollection> files;
    CTagDataMemoryBlock block{MsgServicesTagTextReport::DataSize};
    MsgServicesTagTextReport* report = nullptr;

    explicit ReportFixture(std::map<std::string, CValue> const& settings = {}, unsigned version = 378,
                           int64_t rowLimit = 1000, ClientTagPropertyHost* tags = nullptr)
    {
        auto& pumps = sources.m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", CSqlValueType(ET_STRING, 32), 0);
        auto& rows = sources.m_pSource->Rows("Plant", "Pumps").m_Rows;
        rows.push_back({CSqlValue(int32_t(1), ET_DINT), CSqlValue("a,b", ET_STRING)});
        rows.push_back({CSqlValue(int32_t(2), ET_DINT), CSqlValue("say \"hi\"", ET_STRING)});
        rows.push_back({CSqlValue(int32_t(3), ET_DINT), CSqlValue()});

        MetadataTagType const& type = MetadataMsgServicesTagTextReport();
        files = std::make_unique<TagFileCollection>(nullptr, "Plant.Report", type, nullptr);
        TagConfiguration const configuration =
            BuildTagConfiguration(layouts.GetMemoryLayoutForMetadataTagType(version, type), 0, settings);
        TagCreationContext context(collection, type, "Plant.Report");
        context.m_Identification = {1, 1};
        context.m_pConfiguration = const_cast<TagConfiguration*>(&configuration);
        context.m_pData = &block;
        context.m_pTagFiles = files.get();
        context.m_pSqlDataSources = &sources.m_List;
        context.m_SqlCommandLimit = rowLimit;
        context.m_pPropertyHost = tags;
        report = new MsgServicesTagTextReport(context);
        collection.AddNewDriverTag(nullptr, report, TagConfigChangeStartup, configuration);
    }

    bool SetTemplate(std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        files->FindCreateTagFile("ReportTemplate", 378)->UpdateContentMove(std::move(content));
        report->ChangeTagFile("ReportTemplate");
        return report->IsValidReport();
    }
    std::vector<COutputLogToRawList::LogEntry> TemplateMessages() const
    {
        TagFile const* file = files->FindTagFile("ReportTemplate");
        auto const& entries = file->GetMessages().GetLogEntries();
        return {entries.begin(), entries.end()};
    }
    std::string Run(COutputLogToRawList& messages, int64_t ms = 1000)
    {
        report->RunReport(At(ms), messages);
        return Text();
    }
    std::string Run()
    {
        COutputLogToRawList messages;
        return Run(messages);
    }
    std::string Text() const { return ZVTestTagFileText(*files, "Text"); }
    // The simple events logged so far, as text.
    std::vector<std::string> TakeEvents()
    {
        CEventQueue taken;
        collection.GetDriverManager().GetEventLogQueue().GetAllEvents(taken);
        std::vector<std::string> texts;
        for (auto const& event : taken.GetEvents())
            if (event.m_Record.m_EventType == EventRecord::TypeSimple)
                texts.emplace_back(reinterpret_cast<char const*>(event.m_Record.m_Message),
                                   event.m_Record.m_MessageLength);
        return texts;
    }
    uint8_t RunCommand(COutputLogToRawList& messages)
    {
        CClientAccessContext const context("Operator", 0xFFFFFFFF);
        auto* request = new TaskQueueReqTagCommand(context, "Plant.Report", "Run", 0, nullptr, nullptr, {});
        report->ExecuteTagCommand(request);
        uint8_t const code = request->GetCompletionCode();
        messages = request->GetMessages();
        request->Release();
        return code;
    }
};

} // namespace text_report_test
