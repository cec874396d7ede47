/*
 * Checks how a database maps a tag's full name and a file extension to a path in the TagFiles
 * folder below its working folder. The first test follows that folder from having no working
 * folder to being given one. The second sends awkward names and extensions through GetTagFilePath
 * and maps the resulting paths back to names.
 */
#include "Database.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"
#include "TreeTestSupport.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ZV_TEST_FILE_ID {

using TagFilePaths = TreeFixture;

TEST_F(TagFilePaths, TheTagFilesFolderFollowsTheWorkingFolder)
{
    TagFilesFolder* const folder = db.GetTagFilesFolder();
    ASSERT_NE(db.GetTagFiles(), nullptr);
    EXPECT_EQ(db.GetTagFiles()->GetTagFilesFolder(), folder);
    // No working folder: no path, rather than one in the process's folder.
    std::string path = "unchanged";
    EXPECT_FALSE(db.GetTagFilePath("Pump", "zvgrp", path));
    EXPECT_EQ(path, "unchanged");

    ZVTestTempDir work;
    db.SetWorkingFolder(work.Path());
    // The same object, so the collections made before still find it.
    EXPECT_EQ(db.GetTagFilesFolder(), folder);
    EXPECT_EQ(folder->GetRootFolder().GetPath(), work.File("TagFiles"));
    EXPECT_EQ(db.GetParameters().m_WorkingFolder, work.Path());
    EXPECT_EQ(db.GetTagManager().GetWorkingFolder(), work.Path());
    // The dot separates folder levels and the last part gets a "~" before the extension, so
    // "Plant.Pump" ends in Plant/Pump~.zvgrp.
    ASSERT_TRUE(db.GetTagFilePath("Plant.Pump", "zvgrp", path));
    EXPECT_EQ(path, work.File("TagFiles/Plant/Pump~.zvgrp"));
}

TEST_F(TagFilePaths, NoNameLeadsOutsideTheFolder)
{
    ZVTestTempDir work;
    db.SetWorkingFolder(work.Path());
    std::filesystem::path const root = work.File("TagFiles");
    // "Pump~" is a case because the file name of "Pump" has a "~" of its own, and the two tags
    // must not meet in one path.
    struct Case {
        char const* fullName;
        char const* extension;
    } const cases[] = {
        {"../../etc/passwd", "zvgrp"},
        {"Plant.../..", "zvgrp"},
        {"a/../../b", "zvgrp"},
        {"/abs/path", "zvgrp"},
        {"..", "zvgrp"},
        {"", "zvgrp"},
        {"Pump/..", "zvgrp"},
        {"x\\..\\..\\y", "zvgrp"},
        {"%2E%2E", "zvgrp"},
        {"Pump~", "zvgrp"},
        {"Pump", "../../outside"},
        {"Pump", "/etc/passwd"},
        {"Pump", ".."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.fullName) + " / " + c.extension);
        std::string path;
        ASSERT_TRUE(db.GetTagFilePath(c.fullName, c.extension, path));
        std::filesystem::path const file(path);
        // Lexically inside the folder, with no "." or ".." on the way.
        EXPECT_EQ(file.lexically_normal(), file);
        std::filesystem::path const relative = file.lexically_relative(root);
        // lexically_relative returns an empty path when it finds no relation, and the loop below
        // would then check nothing.
        ASSERT_FALSE(relative.empty());
        for (std::filesystem::path const& part : relative)
            EXPECT_TRUE(part != ".." && part != ".") << path;
        // And the path names exactly this tag (no other name shares it).
        std::string fullName;
        std::string extension;
        // Reading the name back is limited to the zvgrp rows; the others check the location alone.
        if (std::string(c.extension) == "zvgrp") {
            ASSERT_TRUE(db.GetTagFilesFolder()->GetTagFileFromPath(CZVFilePath(path), fullName, extension));
            EXPECT_EQ(fullName, c.fullName);
        }
    }
}

} // namespace ZV_TEST_FILE_ID
