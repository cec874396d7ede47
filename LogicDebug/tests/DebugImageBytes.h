#pragma once

// Debug images and records built by hand for the tests, read back through
// a binary input with 7-bit string lengths (as the compiler writes them),
// the images the compiler's fixtures keep, and runs of their programs.
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "ElementaryType.h"
#include "VMImageRun.h"

namespace debugtest {

class Bytes {
public:
    Bytes& U8(unsigned v) { return Put(v, 1); }
    Bytes& U16(unsigned v) { return Put(v, 2); }
    Bytes& U32(unsigned v) { return Put(v, 4); }
    Bytes& I32(int v) { return Put(static_cast<uint32_t>(v), 4); }
    Bytes& I64(long long v) { return Put(static_cast<uint64_t>(v), 8); }
    Bytes& Bool(bool v) { return U8(v ? 1 : 0); }
    // An ASCII string of fewer than 128 characters.
    Bytes& Str(std::string const& s)
    {
        U8(static_cast<unsigned>(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Append(Bytes const& other)
    {
        m_Bytes.insert(m_Bytes.end(), other.m_Bytes.begin(), other.m_Bytes.end());
        return *this;
    }

    // Type records.
    Bytes& Elementary(ElementaryType type, unsigned size) { return U8(type).U32(size); }
    Bytes& Kind(ElementaryType type, unsigned size, char kind) { return U8(type).U32(size).U8(kind); }
    // The head of an array record; the element type record follows.
    Bytes& Array(unsigned size, std::vector<std::vector<long long>> const& dimensions, long long count)
    {
        Kind(ET_COMPOSITE, size, 'A').U32(static_cast<unsigned>(dimensions.size()));
        for (auto const& d : dimensions)
            I64(d[0]).I64(d[1]).I64(d[2]);
        return I64(count);
    }
    // The head of a structure without base; the members follow (Member).
    Bytes& Struct(unsigned size, unsigned members) { return Kind(ET_COMPOSITE, size, 'S').Bool(false).U32(members); }
    // A member head of a version-8 record; its type record follows.
    Bytes& Member(std::string const& name, unsigned offset) { return Str(name).Str("").U32(offset); }
    Bytes& Named(std::string const& name) { return Kind(ET_COMPOSITE, 4, 'N').Str(name); }
    // A variable record of version 8 (with comment); its type record follows.
    Bytes& Variable(unsigned allocation, unsigned address, std::string const& comment = "", unsigned stack = 0,
                    unsigned tagOffset = 0)
    {
        return U8(allocation).U32(address).U32(stack).U32(tagOffset).Str(comment);
    }

    std::vector<unsigned char> const& Get() const { return m_Bytes; }
    size_t Size() const { return m_Bytes.size(); }

private:
    Bytes& Put(uint64_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            m_Bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }

    std::vector<unsigned char> m_Bytes;
};

// A binary input over bytes that stay alive while it is used.
inline std::unique_ptr<BinaryInputFromReadOnlyData> Input(std::vector<unsigned char> const& bytes)
{
    return std::make_unique<BinaryInputFromReadOnlyData>(BinaryStringLength7Bit, bytes.data(),
                                                         static_cast<unsigned>(bytes.size()));
}

// A file of the compiler's fixtures ("CompositeTypes.debug").
inline std::vector<unsigned char> FixtureFile(std::string const& name)
{
    std::ifstream in(std::string(ZV_SOURCE_ROOT) + "/logic_compiler/tests/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string const bytes = text.str();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

inline std::string FixtureText(std::string const& name)
{
    std::vector<unsigned char> const bytes = FixtureFile(name);
    return std::string(bytes.begin(), bytes.end());
}

// The programs the compiler's fixtures keep.
inline char const* const FixturePrograms[] = {"CompositeTypes", "InstructionList", "StepChart"};
// The debug images kept of each: builds 378, 211, 336 and 337 (versions 8, 4, 5, 6).
inline char const* const FixtureDebugImages[] = {".debug", ".211.debug", ".336.debug", ".337.debug"};

// Loads the fixture program's code image into the run and runs its Main
// once at the time (logic milliseconds).
inline ::testing::AssertionResult RunFixture(VMImageRun& run, std::string const& program, long long ms = 1000)
{
    if (::testing::AssertionResult loaded = run.Load(FixtureFile(program + ".image")); !loaded)
        return loaded;
    unsigned entry = 0;
    if (!run.VM().FindProgram("Main", entry))
        return ::testing::AssertionFailure() << program << " has no Main";
    if (unsigned const status = run.Run(entry, &ms); status != 0)
        return ::testing::AssertionFailure() << "run " << status << ": " << run.Log().GetErrorLog();
    return ::testing::AssertionSuccess();
}

} // namespace debugtest
