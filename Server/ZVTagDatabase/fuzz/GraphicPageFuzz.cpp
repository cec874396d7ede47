// libFuzzer target for graphic page files ("zvgrp"), which clients write:
// the input is read as a page file on its own, then becomes the page file of
// a tag of a small tag tree whose graphic page is read with every file it
// needs, so that its references are followed through the tree. A page file
// may only fail to read with the stream's end-of-data or a refused count; the
// page read never fails and always holds the page's own file.
//
// The process runs under a low malloc limit so that a count allocated for
// before it is checked against the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "GraphicPageFile.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileSet.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTestTagTree.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// A page type whose files stay in memory (none is kept in a folder).
MetadataTagType g_FuzzPage(g_TagDatabaseModule, "FuzzGraphicPage", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CMetadataTagFile g_FuzzPageGraphic(g_FuzzPage, "Graphic", 2, 100, 0, 0);
CMetadataTagFile g_FuzzPagePlan(g_FuzzPage, "zvgrp", 2, 100, 0, 0);
CMetadataTagFile g_FuzzPageImage(g_FuzzPage, "zvimg", 2, 100, 0, 0);
CMetadataTagFile g_FuzzPageBitmap(g_FuzzPage, "zvbmp", 2, 100, 0, 0);

void SetFile(CDatabaseTag& tag, char const* extension, unsigned char const* bytes, size_t size)
{
    TagFileContent content;
    content.SetNewContent(bytes, static_cast<unsigned>(size));
    TagFile* file = tag.GetTagFiles()->FindCreateTagFile(extension, CDatabaseTag::kDatabaseVersion);
    file->UpdateContentMove(std::move(content));
}

// Plant { Page (the input), Other (a page that shows Page, itself and an
// image), Image (images only) }.
struct Tree {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> database;
    CDatabaseTag* page = nullptr;

    Tree()
    {
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
        CDatabaseTagFolder* plant = AddTestFolder(*database, *database, "Plant");
        page = AddTestTag(*database, *plant, g_FuzzPage, "Page");
        CDatabaseTag* other = AddTestTag(*database, *plant, g_FuzzPage, "Other");
        CDatabaseTag* image = AddTestTag(*database, *plant, g_FuzzPage, "Image");
        // Version 20 with its two words and the references Page, ".Other",
        // ".Image" with their extensions.
        static char const otherPage[] = "\x14\x00" "\x03\x00\x01\x00" "\x03\x00\x00\x00"
                                        "\x0aPlant.Page" "\x05zvgrp" "\x06.Other" "\x05zvgrp"
                                        "\x06.Image" "\x05zvbmp";
        SetFile(*other, "zvgrp", reinterpret_cast<unsigned char const*>(otherPage), sizeof otherPage - 1);
        static unsigned char const pixels[] = {1, 2, 3, 4};
        SetFile(*other, "zvimg", pixels, sizeof pixels);
        SetFile(*image, "zvbmp", pixels, sizeof pixels);
        SetFile(*image, "zvimg", pixels, sizeof pixels);
    }
};

Tree& TheTree()
{
    static Tree tree;
    return tree;
}

ZV_FUZZ_INITIALIZE(GraphicPageFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(GraphicPageFuzz)(uint8_t const* data, size_t size)
{
    {
        BinaryInputFromReadOnlyData in(GraphicPageFile::kStringLengthMode, data, static_cast<unsigned>(size));
        GraphicPageFile file;
        try {
            file.Load(in);
        } catch (CBinaryInput::EOFException const&) {
        } catch (std::length_error const&) { // a refused count
        }
    }

    Tree& tree = TheTree();
    SetFile(*tree.page, "zvgrp", data, size);
    // The formats a client lists: zvbmp before zvimg.
    uint8_t const formats[] = {2, 7, 0};
    COutputLogNull discard;
    CErrorLog errors(&discard);
    bool found = false;
    bool linked = false;
    TagFileContent page;
    CTagFileSet set;
    bool const read = tree.database->ReadTagFileGraphicPage("Plant.Other", sizeof formats, formats, true, found,
                                                            linked, page, set, errors);
    auto const own = set.GetFiles().find(CTagFileSet::TagFileKey{"Plant.Other", "zvgrp"});
    auto const input = set.GetFiles().find(CTagFileSet::TagFileKey{"Plant.Page", "zvgrp"});
    if (!read || found || linked || set.GetRootFileName() != "Plant.Other" || own == set.GetFiles().end() ||
        !own->second.m_bExists || input == set.GetFiles().end() || input->second.m_bExists != (size != 0))
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
