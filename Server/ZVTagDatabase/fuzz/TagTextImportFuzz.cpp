// libFuzzer target for the readers of the text form of tags: a whole text
// configuration (a file of another server, a restored backup) and plain tag
// records pasted into a folder, with saved states, tag files and data-table
// files in Base64 and hexadecimal forms. The first input byte chooses the
// reader; the rest is the text.
//
// A configuration that loads must export to a text that loads again and
// exports to the same text; after a paste every tag is found under its full
// name. Files go to a working folder of the run's own. The process runs
// under a low malloc limit so that a size taken from the text before the
// bytes are there is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>

#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "FakePlugin.h"
#include "ImportedTags.h"
#include "LinkedTagChanges.h"
#include "LogicParseContext.h"
#include "OutputLog.h"
#include "TagDataStateList.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVLocale.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

struct Server {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogNull log;
    std::string folder;
    std::unique_ptr<CDatabase> database;

    Server()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        drivers.RegisterDriverType(const_cast<CDriverType*>(FakePluginGetDriverType()));
        char pattern[] = "/tmp/zvfuzz-text-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        folder = pattern;
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        database->SetTestWorkingFolder(folder, log);
    }
    ~Server()
    {
        database.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Server& TheServer()
{
    static Server server;
    return server;
}

std::string Export(CDatabase& database)
{
    CTextOutputString out;
    database.ExportDatabase(out);
    return out.MoveString();
}

bool LoadText(Server& server, std::string const& text)
{
    std::string const path = server.folder + "/Server.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return server.database->LoadConfigurationFromTextFile(CZVFilePath(path)) == 2;
}

void WholeConfiguration(Server& server, std::string const& text)
{
    if (!LoadText(server, text))
        return;
    std::string const first = Export(*server.database);
    if (!LoadText(server, first) || Export(*server.database) != first)
        abort();
}

void Paste(Server& server, std::string const& text)
{
    CDatabase& database = *server.database;
    if (!LoadText(server, "TagDatabase; FOLDER Plant; InternalAnalog Pump; END_FOLDER End_TagDatabase"))
        abort();
    auto* plant = static_cast<CDatabaseTagFolder*>(database.FindTagByFullName("Plant"));
    TextInputZVString input(text, "pasted");
    CLogicParseContext context(&input, &server.log);
    ImportedTags imported(&database);
    TagDataStateList states;
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges changes;
    plant->ImportContents(CZVLocale(), context, CDatabaseTag::kDatabaseVersion, "", imported, states, newTags,
                          changes);
    imported.RefactorImportedReferences();
    database.LinkFoldersToTemplates(false);
    for (int id = 1; id <= 256; ++id)
        if (CDatabaseTag* tag = database.FindTagById(id))
            if (database.FindTagByFullName(tag->GetFullName()) != tag)
                abort();
}

ZV_FUZZ_INITIALIZE(TagTextImportFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=256");
    return 0;
}

ZV_FUZZ_TARGET(TagTextImportFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        WholeConfiguration(TheServer(), text);
    else
        Paste(TheServer(), text);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
