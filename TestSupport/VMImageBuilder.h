#pragma once

// Builds logic code images byte by byte for tests: the header, both memory
// blocks (guard word appended), the code and the three entry tables, in the
// layout of any image version 1 to 5. Code is assembled with the Emit
// helpers; Build gives the bytes, LoadInto hands them to a CVirtualMachine.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "BuildIdentity.h"
#include "ErrorLog.h"
#include "VirtualMachine.h"

class VMImageBuilder {
public:
    using Bytes = std::vector<unsigned char>;

    struct Program {
        std::string m_Name;
        uint32_t m_CodeOffset;
        uint32_t m_InstanceOffset;
    };

    // An image of the given version; with a build identity it starts with
    // 42 49 and the identity record, otherwise with 56 49.
    explicit VMImageBuilder(uint16_t version = 5, bool withBuildIdentity = false)
        : m_Version(version), m_WithBuildIdentity(withBuildIdentity)
    {
    }

    // --- Content --------------------------------------------------------------
    uint16_t m_Version;
    bool m_WithBuildIdentity;
    Bytes m_GlobalData;        // data bytes; the guard word is appended
    Bytes m_GlobalConstants;   // written from version 2
    uint32_t m_Reserved = 0;   // written in versions 1 to 4
    Bytes m_Code;
    std::vector<Program> m_Programs;
    // {id, code offset}; ids are written from version 3 only.
    std::vector<std::pair<uint32_t, uint32_t>> m_Expressions;
    // {id, code offset}; written from version 4.
    std::vector<std::pair<uint32_t, uint32_t>> m_CodeBlocks;

    VMImageBuilder& AddProgram(std::string name, uint32_t codeOffset, uint32_t instanceOffset = 0)
    {
        m_Programs.push_back({std::move(name), codeOffset, instanceOffset});
        return *this;
    }
    VMImageBuilder& AddExpression(uint32_t id, uint32_t codeOffset)
    {
        m_Expressions.emplace_back(id, codeOffset);
        return *this;
    }
    VMImageBuilder& AddCodeBlock(uint32_t id, uint32_t codeOffset)
    {
        m_CodeBlocks.emplace_back(id, codeOffset);
        return *this;
    }

    // --- Code assembly: each returns the code offset it wrote at ----------------
    uint32_t Here() const { return static_cast<uint32_t>(m_Code.size()); }
    uint32_t Emit8(uint8_t v)
    {
        uint32_t at = Here();
        m_Code.push_back(v);
        return at;
    }
    uint32_t Emit16(uint16_t v) { return EmitLE(v, 2); }
    uint32_t Emit32(uint32_t v) { return EmitLE(v, 4); }
    uint32_t EmitI32(int32_t v) { return EmitLE(static_cast<uint32_t>(v), 4); }
    uint32_t Emit64(uint64_t v) { return EmitLE(v, 8); }
    uint32_t EmitBytes(Bytes const& bytes)
    {
        uint32_t at = Here();
        m_Code.insert(m_Code.end(), bytes.begin(), bytes.end());
        return at;
    }
    // Overwrites 4 bytes at a code offset (for jumps patched after the fact).
    void Patch32(uint32_t at, uint32_t v)
    {
        for (unsigned i = 0; i < 4; ++i)
            m_Code.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
    }

    // --- Output ----------------------------------------------------------------
    // The image bytes, strings in the given string-length form.
    Bytes Build(BinaryStringLength mode = BinaryStringLength7Bit) const
    {
        BinaryOutputBuffer out(mode);
        if (m_WithBuildIdentity) {
            CBuildIdentity identity;
            identity.Set(378);
            identity.Save(out);
        } else {
            out << static_cast<unsigned short>(CVirtualMachine::MagicWithoutBuildIdentity);
        }
        out << m_Version;
        WriteBlock(out, m_GlobalData);
        if (m_Version >= 2)
            WriteBlock(out, m_GlobalConstants);
        if (m_Version <= 4)
            out << m_Reserved;
        out << static_cast<unsigned>(m_Code.size());
        out.Write(m_Code.data(), static_cast<unsigned>(m_Code.size()));
        out << static_cast<unsigned>(m_Programs.size());
        for (Program const& p : m_Programs)
            out << p.m_Name << p.m_CodeOffset << p.m_InstanceOffset;
        out << static_cast<unsigned>(m_Expressions.size());
        for (auto const& e : m_Expressions) {
            if (m_Version >= 3)
                out << e.first;
            out << e.second;
        }
        if (m_Version >= 4) {
            out << static_cast<unsigned>(m_CodeBlocks.size());
            for (auto const& b : m_CodeBlocks)
                out << b.first << b.second;
        }
        unsigned char* raw = out.ToByteArray();
        Bytes bytes(raw, raw + out.GetTotalDataSize());
        delete[] raw;
        return bytes;
    }

    // Loads the image into vm; the result of LoadVMImage.
    bool LoadInto(CVirtualMachine& vm, CErrorLog& log, BinaryStringLength mode = BinaryStringLength7Bit) const
    {
        Bytes bytes = Build(mode);
        BinaryInputFromReadOnlyData in(mode, bytes.data(), static_cast<unsigned>(bytes.size()));
        return vm.LoadVMImage(log, in);
    }

    // A memory block field: allocated length (data + guard), data, guard word.
    static void WriteBlock(CBinaryOutput& out, Bytes const& data)
    {
        out << static_cast<unsigned>(data.size() + 4);
        out.Write(data.data(), static_cast<unsigned>(data.size()));
        static unsigned char const guard[4] = {0xEF, 0xBE, 0x0D, 0x60};
        out.Write(guard, 4);
    }

private:
    uint32_t EmitLE(uint64_t v, unsigned n)
    {
        uint32_t at = Here();
        for (unsigned i = 0; i < n; ++i)
            m_Code.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return at;
    }
};
