// Reading debug images: the versions and their layouts, the faults that fail
// a load, hostile counts and nesting, and every image the compiler's
// fixtures keep, checked against the program's listing.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "DebugCodeInfo.h"
#include "DebugImageBytes.h"
#include "DebugInfo.h"
#include "DebugTypeList.h"
#include "DebugVariable.h"
#include "DebugVariableList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using debugtest::Bytes;

namespace {

// One module "M" with lines (number, PC) and no byte counts (versions 1-5).
Bytes LineBlockBefore6(std::vector<std::pair<int, unsigned>> const& lines, unsigned mark = 1)
{
    Bytes b;
    b.U16(mark).U32(1).Str("M").U32(static_cast<unsigned>(lines.size()));
    for (auto const& line : lines)
        b.I32(line.first).U32(line.second);
    return b;
}

// One global "g" of type INT at address 4 (with the comment of version 5 on).
Bytes OneGlobal(bool comment = true)
{
    Bytes b;
    b.U32(1).Str("g").U8(1).U32(4).U32(0).U32(0);
    if (comment)
        b.Str("");
    return b.Elementary(ET_INT, 2);
}

// An image of version 5: line information first, then empty types, one
// global, the ignored bool and both sizes.
Bytes Version5Image()
{
    return Bytes()
        .U16(0x4944)
        .U16(5)
        .Append(LineBlockBefore6({{1, 0}, {2, 10}, {3, 25}}))
        .U32(0)
        .Append(OneGlobal())
        .Bool(false)
        .U32(40)
        .U32(8);
}

// An image of version 8: types, globals, sizes, then the line information
// with byte counts, exit points, call targets with module ids and a scope.
Bytes Version8Image()
{
    return Bytes()
        .U16(0x4944)
        .U16(8)
        .U32(0)
        .Append(OneGlobal())
        .U32(16)
        .U32(4)
        .U32(1)
        .Str("M")
        .I32(7)
        .U32(1)
        .I32(4)
        .U32(0)
        .U32(6)
        .U32(1)
        .U32(30)
        .U32(1)
        .U32(2)
        .U32(40)
        .I32(9)
        .U8(1)
        .I32(5)
        .U32(1)
        .I32(5)
        .U32(1)
        .Str("local")
        .Variable(5, 0)
        .Elementary(ET_DINT, 4);
}

struct Loaded {
    bool ok = false;
    bool atEnd = false;
};

Loaded Load(CDebugInfo& info, Bytes const& bytes)
{
    auto in = debugtest::Input(bytes.Get());
    Loaded result;
    result.ok = info.Load(*in);
    result.atEnd = in->IsEOF();
    return result;
}

} // namespace

TEST(DebugInfoLoad, Version5DerivesByteCounts)
{
    CDebugInfo info;
    Loaded const loaded = Load(info, Version5Image());
    ASSERT_TRUE(loaded.ok);
    EXPECT_TRUE(loaded.atEnd);
    EXPECT_EQ(info.GetGlobalDataSize(), 40u);
    EXPECT_EQ(info.GetGlobalConstantsSize(), 8u);
    ASSERT_NE(info.FindVariable("G"), nullptr);
    EXPECT_EQ(info.FindVariable("g")->GetAddress(), 4u);
    EXPECT_NE(info.GetLoadTime(), CZVTimestamp());
    std::vector<unsigned> counts;
    for (DebugCodeInfoLine const& line : info.GetDebugCodeInfo()->GetFiles().at("M")->GetLines())
        counts.push_back(line.GetByteCount());
    EXPECT_EQ(counts, (std::vector<unsigned>{10, 15, 0}));
}

TEST(DebugInfoLoad, Version8ReadsModuleIdsCallTargetsAndScopes)
{
    CDebugInfo info;
    Loaded const loaded = Load(info, Version8Image());
    ASSERT_TRUE(loaded.ok);
    EXPECT_TRUE(loaded.atEnd);
    EXPECT_EQ(info.GetGlobalDataSize(), 16u);
    DebugCodeInfo const* code = info.GetDebugCodeInfo();
    ASSERT_NE(code->FindModuleById(7), nullptr);
    DebugCodeInfoLine const* line = code->FindSourceCodeLine("M", 4);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetByteCount(), 6u);
    EXPECT_EQ(line->GetExitPoints(), std::vector<unsigned>{30});
    ASSERT_EQ(line->GetCallTargets().size(), 1u);
    EXPECT_EQ(line->GetCallTargets()[0].m_CallPC, 2u);
    EXPECT_EQ(line->GetCallTargets()[0].m_TargetPC, 40u);
    EXPECT_EQ(line->GetCallTargets()[0].m_ModuleId, 9);
    ASSERT_EQ(line->GetLocalScopes().size(), 1u);
    ASSERT_NE(line->GetLocalScopes()[0].m_pVariables, nullptr);
    EXPECT_NE(line->GetLocalScopes()[0].m_pVariables->Find("LOCAL"), nullptr);
    EXPECT_EQ(code->FindSourceCodeLine("m", 4), nullptr) << "module names are exact";
}

// The same program in the layout of each version 1 to 8.
Bytes ImageOfVersion(unsigned short version)
{
    Bytes lines;
    if (version < 6)
        lines.U16(1);
    lines.U32(1).Str("M");
    if (version >= 8)
        lines.I32(3);
    // Line 3 at PC 0 and line 5 at PC 4 (up to version 5 the last line has no bytes).
    lines.U32(2);
    for (unsigned pc : {0u, 4u}) {
        lines.I32(pc == 0 ? 3 : 5).U32(pc);
        if (version >= 6)
            lines.U32(4).U32(0).U32(0);
        if (version >= 7)
            lines.U8(0);
    }
    if (version >= 7)
        lines.U32(0);
    Bytes image;
    image.U16(0x4944).U16(version);
    if (version < 7)
        image.Append(lines);
    image.U32(1).Str("P").Struct(2, 1).Str("a");
    if (version >= 4)
        image.Str("");
    if (version == 4)
        image.I32(0);
    image.U32(0).Elementary(ET_INT, 2);
    image.U32(1).Str("g").U8(1).U32(4).U32(0).U32(0);
    if (version >= 5)
        image.Str("");
    image.Named("P");
    if (version >= 2 && version <= 5)
        image.Bool(false);
    if (version >= 3)
        image.U32(12).U32(2);
    if (version >= 7)
        image.Append(lines);
    return image;
}

TEST(DebugInfoLoad, EveryVersionsLayout)
{
    for (unsigned short version = 1; version <= 8; ++version) {
        CDebugInfo info;
        Loaded const loaded = Load(info, ImageOfVersion(version));
        ASSERT_TRUE(loaded.ok) << version;
        EXPECT_TRUE(loaded.atEnd) << version;
        EXPECT_EQ(info.GetGlobalDataSize(), version >= 3 ? 12u : 0u) << version;
        EXPECT_EQ(info.GetGlobalConstantsSize(), version >= 3 ? 2u : 0u) << version;
        CDebugVariable const* g = info.FindVariable("g");
        ASSERT_NE(g, nullptr) << version;
        EXPECT_TRUE(g->IsTypeExpandable()) << version << ": the named type resolves";
        std::string module;
        int line = 0;
        EXPECT_TRUE(info.FindSourceFileAndLineFromPCLocation(0, module, line)) << version;
        EXPECT_EQ(line, 3) << version;
        EXPECT_EQ(info.GetDebugCodeInfo()->FindModuleById(3) != nullptr, version == 8) << version;
    }
}

TEST(DebugInfoLoad, FaultsFailTheLoad)
{
    struct Case {
        char const* what;
        Bytes image;
    };
    Case const cases[] = {
        {"unknown mark", Bytes().U16(0x4945).U16(8)},
        {"version 0", Bytes().U16(0x4944).U16(0)},
        {"version 9", Bytes().U16(0x4944).U16(9)},
        {"line block mark 2", Bytes().U16(0x4944).U16(5).Append(LineBlockBefore6({{1, 0}}, 2))},
        {"type list at the end", Bytes().U16(0x4944).U16(5).Append(LineBlockBefore6({{1, 0}}))},
        {"variable list at the end", Bytes().U16(0x4944).U16(8).U32(0)},
        {"unknown kind of a variable's type", Bytes().U16(0x4944).U16(8).U32(0).U32(1).Str("g").Variable(1, 0).Kind(
                                                  ET_COMPOSITE, 4, 'U')},
        {"unknown kind inside a listed type",
         Bytes().U16(0x4944).U16(8).U32(1).Str("T").Kind(ET_POINTER, 8, 'P').Bool(false).Kind(ET_COMPOSITE, 4, 'X')},
        {"unknown build identity version", Bytes().U16(0x4942).U16(9)},
    };
    for (Case const& c : cases) {
        CDebugInfo info;
        EXPECT_FALSE(Load(info, c.image).ok) << c.what;
    }
}

TEST(DebugInfoLoad, ShortStreamsAndHostileCountsThrow)
{
    // A cut where a list starts fails the load; anywhere else the reader throws.
    Bytes const whole = Version8Image();
    for (size_t cut = 0; cut < whole.Size(); ++cut) {
        std::vector<unsigned char> bytes(whole.Get().begin(), whole.Get().begin() + cut);
        CDebugInfo info;
        auto in = debugtest::Input(bytes);
        bool loaded = false;
        EXPECT_NO_THROW(try { loaded = info.Load(*in); } catch (CBinaryInput::EOFException const&) {})
            << "cut at " << cut;
        EXPECT_FALSE(loaded) << "cut at " << cut;
    }
    // Counts far beyond the bytes left are refused before anything is made for them.
    Bytes const counts[] = {
        Bytes().U16(0x4944).U16(5).U16(1).U32(0xFFFFFFFF),
        Bytes().U16(0x4944).U16(8).U32(0x10000000),
        Bytes().U16(0x4944).U16(8).U32(1).Str("A").Kind(ET_COMPOSITE, 4, 'A').U32(0x7FFFFFFF),
        Bytes().U16(0x4944).U16(8).U32(1).Str("E").Kind(ET_COMPOSITE, 1, 'E').U32(0xFFFFFFF0),
        Bytes().U16(0x4944).U16(8).U32(0).U32(0).U32(0).U32(0).U32(1).Str("M").I32(0).U32(0x20000000),
    };
    for (Bytes const& image : counts) {
        CDebugInfo info;
        EXPECT_THROW(Load(info, image), CBinaryInput::EOFException);
    }
}

TEST(DebugInfoLoad, TypeNestingIsBounded)
{
    // Pointer to pointer to ... INT: 64 levels load, 65 are refused.
    for (unsigned levels : {64u, 65u}) {
        Bytes image;
        image.U16(0x4944).U16(8).U32(1).Str("Deep");
        for (unsigned i = 1; i < levels; ++i)
            image.Kind(ET_POINTER, 8, 'P').Bool(false);
        image.Elementary(ET_INT, 2).U32(0).U32(0).U32(0).U32(0).U32(0);
        CDebugInfo info;
        EXPECT_EQ(Load(info, image).ok, levels == 64) << levels;
    }
}

TEST(DebugInfoLoad, FunctionTypesOfTheTypeListAreSkipped)
{
    // The compiler writes a function's type with the kind 'U' and no body.
    Bytes image;
    image.U16(0x4944).U16(8).U32(2).Str("Twice").Kind(ET_COMPOSITE, 0, 'U').Str("Z").Elementary(ET_INT, 2);
    image.U32(0).U32(0).U32(0).U32(0).U32(0);
    CDebugInfo info;
    ASSERT_TRUE(Load(info, image).ok);
    EXPECT_EQ(info.GetTypeList()->FindType("Twice"), nullptr);
    EXPECT_NE(info.GetTypeList()->FindType("Z"), nullptr);
}

// Every kept image loads whole; in the versions with byte counts (6 and 8)
// every PC the listing gives under a source line maps back to that line, and
// the older versions hold the same line starts.
TEST(DebugInfoLoad, CompilerFixtureImages)
{
    std::regex const sourceLine(R"(^; (\d+) +: )");
    std::regex const instruction(R"(^([0-9A-F]{4}) [0-9A-F]{2})");
    for (char const* program : debugtest::FixturePrograms) {
        std::vector<std::pair<unsigned, int>> starts;   // of the version-8 image
        for (char const* suffix : debugtest::FixtureDebugImages) {
            std::string const name = std::string(program) + suffix;
            std::vector<unsigned char> const bytes = debugtest::FixtureFile(name);
            ASSERT_FALSE(bytes.empty()) << name;
            CDebugInfo info;
            auto in = debugtest::Input(bytes);
            ASSERT_TRUE(info.Load(*in)) << name;
            EXPECT_TRUE(in->IsEOF()) << name;
            EXPECT_NE(info.FindVariable("Main"), nullptr) << name;
            auto const& files = info.GetDebugCodeInfo()->GetFiles();
            ASSERT_EQ(files.count(program), 1u) << name;
            std::vector<std::pair<unsigned, int>> lines;
            for (DebugCodeInfoLine const& line : files.at(program)->GetLines())
                lines.emplace_back(line.GetByteOffset(), line.GetLineNumber());
            if (starts.empty())
                starts = lines;
            EXPECT_EQ(lines, starts) << name;
            if (bytes[2] != 6 && bytes[2] != 8)
                continue;
            std::istringstream listing(debugtest::FixtureText(std::string(program) + ".listing"));
            int current = 0;
            unsigned checked = 0;
            for (std::string text; std::getline(listing, text);) {
                std::smatch match;
                if (std::regex_search(text, match, sourceLine)) {
                    current = std::stoi(match[1]);
                } else if (std::regex_search(text, match, instruction)) {
                    unsigned const pc = std::stoul(match[1], nullptr, 16);
                    std::string module;
                    int line = 0;
                    EXPECT_TRUE(info.FindSourceFileAndLineFromPCLocation(pc, module, line)) << name << " PC " << pc;
                    EXPECT_EQ(module, program) << name << " PC " << pc;
                    EXPECT_EQ(line, current) << name << " PC " << pc;
                    ++checked;
                }
            }
            EXPECT_GT(checked, 10u) << name;
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
