// scada-default-configuration: writes the configuration a new installation
// starts from (host option -newinstall) as a text configuration file.
//
// It builds the database with the tag database's own operations: a folder
// "Demo" of internal tags and a program tag whose logic changes some of them
// every second, so that a client of a fresh server sees live values at once.
// Usage: scada-default-configuration <output file>. Exit code 0 when the file
// was written, 1 otherwise (the messages on standard error).
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "InternalTags.h"
#include "OutputLog.h"
#include "ProgramTag.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObject.h"

namespace {

// Counter counts the program's runs, Toggle flips on each run; Setpoint
// keeps its value. A writer starts a write on a rising edge of REQ: each
// run calls it with REQ FALSE, then TRUE, so that every run (once a second)
// writes, the last write having completed in the second between.
char const s_DemoLogicSource[] = R"(VAR_GLOBAL
    Runs : DINT;
    Flip : BOOL;
    CounterWriter : TagWriteValue;
    ToggleWriter : TagWriteValue;
END_VAR

PROGRAM MAIN
    Runs := Runs + 1;
    Flip := NOT Flip;
    CounterWriter(REQ := FALSE, TAGNAME := "Demo.Counter", VALUE := Runs);
    CounterWriter(REQ := TRUE, TAGNAME := "Demo.Counter", VALUE := Runs);
    ToggleWriter(REQ := FALSE, TAGNAME := "Demo.Toggle", VALUE := Flip);
    ToggleWriter(REQ := TRUE, TAGNAME := "Demo.Toggle", VALUE := Flip);
END_PROGRAM
)";

template <typename Tag> Tag* Inserted(CDatabaseTagFolder& parent, std::unique_ptr<Tag> tag)
{
    if (!parent.InsertTag(tag.get()))
        return nullptr;
    tag->UpdateParentFolder(parent.GetFullName());
    return tag.release();
}

CDatabaseTagDriver* AddTag(CDatabase& db, CDatabaseTagFolder& parent, MetadataTagType const& type,
                           char const* name)
{
    auto tag = std::make_unique<CDatabaseTagDriver>(&type, &db, &parent);
    tag->SetName(name);
    tag->SetObjectType(&type);
    return Inserted(parent, std::move(tag));
}

class StandardErrorLog : public COutputLog {
public:
    void Clear() override {}
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(length), text);
    }
};

bool BuildDemo(CDatabase& db, CErrorLog& errors)
{
    CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
    auto folder = std::make_unique<CDatabaseTagFolder>(&db, &db);
    folder->SetName("Demo");
    folder->PopulateDynamicFieldList(&g_Folder);
    CDatabaseTagFolder* demo = Inserted<CDatabaseTagFolder>(db, std::move(folder));
    if (demo == nullptr)
        return false;
    std::list<CDatabaseTag*> tags {demo};
    // The internal tags start with good values of their own until the
    // program writes them (the value kept at a stop wins over it).
    struct DemoTag {
        MetadataTagType const* type;
        char const* name;
        CValue initial;
    } const demoTags[] = {{&g_InternalAnalog, "Counter", CValue(0.0)},
                          {&g_InternalDigital, "Toggle", CValue(false)},
                          {&g_InternalAnalog, "Setpoint", CValue(50.0)}};
    for (DemoTag const& demoTag : demoTags) {
        CDatabaseTagDriver* tag = AddTag(db, *demo, *demoTag.type, demoTag.name);
        if (tag == nullptr)
            return false;
        CValue const apply(static_cast<unsigned char>(ApplyInitialValueIfNoValueWritten));
        if (tag->SetConfigurationProperty("ApplyInitialValue", apply) < CZVObject::SetUnchanged ||
            tag->SetConfigurationProperty("InitialValue", demoTag.initial) < CZVObject::SetUnchanged)
            return false;
        tags.push_back(tag);
    }
    CDatabaseTagDriver* logic = AddTag(db, *demo, g_61131Program, "Logic");
    if (logic == nullptr)
        return false;
    tags.push_back(logic);
    db.PropagateNewTagsToTheTagManager(tags, TagConfigChangeClientCreate, errors);
    TagFile* source = tags.back()->GetTagFiles()->FindCreateTagFile("SourceCode", db.GetVersion());
    if (source == nullptr)
        return false;
    TagFileContent content;
    content.SetNewContent(s_DemoLogicSource, sizeof s_DemoLogicSource - 1);
    source->UpdateContentMove(std::move(content));
    return errors.GetErrorCount() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 1;
    }
    StandardErrorLog log;
    CDriverManager drivers;
    drivers.RegisterDriverType(ZVGetDriverType());
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::string text;
    {
        CDatabase db(drivers, nullptr, formats, parameters, &log);
        db.InitialiseBlankDatabase();
        CErrorLog errors(&log);
        if (!BuildDemo(db, errors)) {
            std::fprintf(stderr, "%s: the default configuration could not be built\n", argv[0]);
            return 1;
        }
        // With the tags' files: the program's source goes with it.
        CTextOutputString out;
        {
            CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
            db.ExportTag(db.GetVersion(), true, false, out);
        }
        text = out.MoveString();
    }
    FILE* file = std::fopen(argv[1], "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr)
        written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
