// The source fixtures: every fixture that is not a fault fixture builds into
// a code image, a debug image and a complete listing, and the outputs kept
// beside it must come out byte for byte the same. Setting ZV_UPDATE_FIXTURES
// in the environment writes the kept outputs anew instead of comparing.
// The debug images of the older builds 211, 336 and 337 (layout versions 4,
// 5 and 6) are kept too, for the readers of every version the writer makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

namespace fs = std::filesystem;

std::string ReadFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(fs::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string AsString(std::vector<unsigned char> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The outputs that build 378 gives for one fixture, and the debug images of
// the older builds.
struct Outputs {
    std::string m_Image;
    std::string m_Debug;
    std::string m_Listing;
    std::string m_Debug211;
    std::string m_Debug336;
    std::string m_Debug337;
};

// The debug image of a build. A version-4 image starts with the build
// identity, whose build time (after the 2-byte mark, the 2-byte record
// version and the empty project name) is the time of writing: it is kept
// as 0 so that the image compares byte for byte.
::testing::AssertionResult DebugImage(TestCompilation& c, unsigned build, std::string& out)
{
    BinaryOutputBuffer debug(BinaryStringLength7Bit);
    if (!c.m_pMap->GenerateDebugImage(build, nullptr, debug))
        return ::testing::AssertionFailure() << "no debug image of build " << build;
    unsigned char* raw = debug.GetAsByteArray();
    out.assign(reinterpret_cast<char*>(raw), debug.GetTotalDataSize());
    delete[] raw;
    if (build <= 211 && out.size() > 13)
        out.replace(5, 8, 8, '\0');
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Build(fs::path const& source, Outputs& out)
{
    TestCompilation c;
    c.Module(source.stem().string(), ReadFile(source));
    if (!c.CompileAndLink())
        return ::testing::AssertionFailure() << c.Messages();
    out.m_Image = AsString(c.Image());
    for (auto [build, debug] : {std::pair{378u, &out.m_Debug}, std::pair{211u, &out.m_Debug211},
                                std::pair{336u, &out.m_Debug336}, std::pair{337u, &out.m_Debug337}})
        if (::testing::AssertionResult made = DebugImage(c, build, *debug); !made)
            return made;
    CTextOutputString listing;
    if (!c.m_pMap->GenerateCompleteListing(&c.m_Sources, listing))
        return ::testing::AssertionFailure() << "listing failed:\n" << listing.GetString();
    out.m_Listing = listing.GetString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(FixtureImages, EveryFixtureBuildsItsKeptOutputs)
{
    fs::path const folder = ZV_TEST_FIXTURES;
    bool const update = std::getenv("ZV_UPDATE_FIXTURES") != nullptr;
    unsigned built = 0;
    for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
        fs::path const source = entry.path();
        if (source.extension() != ".st" || source.stem().string().find("Fault") != std::string::npos)
            continue;
        Outputs outputs;
        ASSERT_TRUE(Build(source, outputs)) << source;
        ++built;
        struct Kept {
            char const* extension;
            std::string const& bytes;
        };
        for (Kept const& kept : {Kept{".image", outputs.m_Image}, Kept{".debug", outputs.m_Debug},
                                 Kept{".listing", outputs.m_Listing}, Kept{".211.debug", outputs.m_Debug211},
                                 Kept{".336.debug", outputs.m_Debug336}, Kept{".337.debug", outputs.m_Debug337}}) {
            fs::path path = source;
            path.replace_extension(kept.extension);
            if (update) {
                WriteFile(path, kept.bytes);
                continue;
            }
            ASSERT_TRUE(fs::exists(path)) << path << " is not kept; run with ZV_UPDATE_FIXTURES set";
            EXPECT_TRUE(ReadFile(path) == kept.bytes) << path << " differs from the output of " << source;
        }
    }
    EXPECT_GT(built, 0u);
}

TEST(FixtureImages, CompositeFixtureRuns)
{
    Outputs outputs;
    ASSERT_TRUE(Build(fs::path(ZV_TEST_FIXTURES) / "CompositeTypes.st", outputs));
    ImageRunner run;
    ASSERT_TRUE(run.Load(std::vector<unsigned char>(outputs.m_Image.begin(), outputs.m_Image.end())));
    ASSERT_EQ(run.RunProgram("Main"), 0u) << run.Run().Log().GetErrorLog();
    unsigned char const* g = run.Run().Global().GetVMData();
    auto int16 = [g](unsigned at) { return static_cast<int16_t>(g[at] | g[at + 1] << 8); };
    // grid 0..11: element [i, j] at ((i - 1) * 2 + j) * 2.
    EXPECT_EQ(int16(0), 1 + 10);
    EXPECT_EQ(int16(2), 1 + 11);
    EXPECT_EQ(int16(10), 0 + 31);
    // rows 12..27: rows[2][3] at 12 + 8 + 6.
    EXPECT_EQ(int16(26), 31);
    // spots 28..45 (6 bytes each): spots[1].y at 28 + 6 + 2 = 2 + label.y 5.
    EXPECT_EQ(run.GlobalDINT(36), 7);
    // label 46..61: x, y, then name (length word, 'O', 'r', ...).
    EXPECT_EQ(int16(46), -1);
    EXPECT_EQ(g[52], 6);
    EXPECT_EQ(g[54], 'O');
    EXPECT_EQ(g[55], 'r');
}

}  // namespace ZV_TEST_FILE_ID
