// The generated modules of the compiler benchmark compile into the same code
// images as before the compiler was made faster: each image is pinned by its
// size and a 64-bit FNV-1a hash of its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "../bench/GeneratedModules.h"
#include "CompilerFixture.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

uint64_t Fnv1a(std::vector<unsigned char> const& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char const b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

// The generated programs differ only in their names, so a few hundred show
// every construct; 260 keeps the program count past 8 bits and the images
// past 64 KB, where narrower encodings would stop.
constexpr int kPrograms = 260;

struct ModuleImage {
    char const* m_pName;
    std::string (*m_Generate)(int);
    size_t m_Size;
    uint64_t m_Hash;
};

ModuleImage const kImages[] = {
    {"StructuredText", GeneratedModules::StructuredText, 2088766, 0x5e34d665540c2fc0ULL},
    {"InstructionList", GeneratedModules::InstructionList, 551646, 0x7c9c0c8beb33cc7cULL},
    {"Charts", GeneratedModules::Charts, 1146526, 0x81dda67c3775bc14ULL},
};

void PrintTo(ModuleImage const& image, std::ostream* out)
{
    *out << image.m_pName;
}

// One case per language: each compiles for many seconds under the
// sanitizers, so the test shards share them out.
class GeneratedModuleImages : public ::testing::TestWithParam<ModuleImage> {};

TEST_P(GeneratedModuleImages, CodeImagesKeepTheirPinnedHashes)
{
    ModuleImage const& c = GetParam();
    TestCompilation compilation;
    compilation.Module("Bench", c.m_Generate(kPrograms));
    ASSERT_TRUE(compilation.CompileAndLink()) << compilation.Messages().substr(0, 2000);
    std::vector<unsigned char> const image = compilation.Image();
    EXPECT_EQ(image.size(), c.m_Size);
    EXPECT_EQ(Fnv1a(image), c.m_Hash) << std::hex << Fnv1a(image);
}

INSTANTIATE_TEST_SUITE_P(Languages, GeneratedModuleImages, ::testing::ValuesIn(kImages),
                         [](::testing::TestParamInfo<ModuleImage> const& info) { return info.param.m_pName; });

} // namespace ZV_TEST_FILE_ID
