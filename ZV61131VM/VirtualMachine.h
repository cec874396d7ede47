#pragma once

// A loaded code image: the initial global data, the global constants, the
// byte code and the tables of where each program, standalone expression and
// standalone code block begins. One image serves any number of interpreters;
// it must stay loaded and unchanged while any of them exists.
#include <cstdint>
#include <map>
#include <string>

#include "MemoryBlock.h"
#include "VMDecodedCode.h"
#include "ZV61131VMExport.h"

class CBinaryInput;
class CErrorLog;

class ZV61131VM_API CVirtualMachine {
public:
    // First two bytes of an image that carries the compiler's build identity
    // (the identity's own magic), and of one that carries none.
    static constexpr uint16_t MagicWithBuildIdentity = 0x4942;
    static constexpr uint16_t MagicWithoutBuildIdentity = 0x4956;
    // Image versions this loader reads.
    static constexpr uint16_t MinVersion = 1;
    static constexpr uint16_t MaxVersion = 5;

    struct EntryPoint {
        uint32_t m_CodeOffset;       // from the start of the code
        uint32_t m_InstanceOffset;   // the program's instance data, as the compiler gives it
    };
    // Orders names by strcasecmp (ASCII case ignored).
    struct ZV61131VM_API CompareStringNoCase {
        bool operator()(std::string const& a, std::string const& b) const;
    };
    using ProgramMap = std::map<std::string, EntryPoint, CompareStringNoCase>;
    using OffsetMap = std::map<uint32_t, uint32_t>;

    // An empty image.
    CVirtualMachine();
    ~CVirtualMachine();
    CVirtualMachine(CVirtualMachine const&) = delete;
    CVirtualMachine& operator=(CVirtualMachine const&) = delete;

    // Clears, then reads and checks the whole image. The first failure logs
    // its message (without a location) and returns false; what was read so far
    // stays until the next Clear or load. Never throws.
    bool LoadVMImage(CErrorLog& log, CBinaryInput& in);
    // One memory block field: u32 allocated length (> 3, else 237), then the
    // bytes (all present, else 238). blockName is quoted in the messages.
    bool LoadGlobalMemory(char const* blockName, CErrorLog& log, CBinaryInput& in, CMemoryBlock& block);
    // u32 length, then the code bytes, which are then decoded for the
    // interpreter.
    bool LoadCode(CErrorLog& log, CBinaryInput& in);
    // u32 count, then {name, u32 code offset, u32 instance offset} each.
    bool LoadProgramEntryPoints(CErrorLog& log, CBinaryInput& in);
    // u32 count, then {u32 id (version 3 on; else the index), u32 code offset} each.
    bool LoadStandaloneExpressionTable(unsigned short version, CErrorLog& log, CBinaryInput& in);
    // u32 count, then {u32 id, u32 code offset} each.
    bool LoadStandaloneCodeBlockTable(unsigned short version, CErrorLog& log, CBinaryInput& in);

    // Case-insensitive lookup of a program; false leaves codeOffset untouched.
    bool FindProgram(std::string const& name, unsigned& codeOffset) const;
    // Exact id lookups; false leaves codeOffset untouched.
    bool FindExpression(unsigned id, unsigned& codeOffset) const;
    bool FindStandaloneCodeBlock(unsigned id, unsigned& codeOffset) const;

    // The code (null when nothing is loaded) and its length.
    unsigned char const* GetOpCodes() const { return m_pCode; }
    unsigned GetOpCodesLength() const { return m_CodeLength; }
    // The interpreter's form of the code: one decoded instruction per code
    // offset (null when nothing is loaded).
    VMDecodedInstruction const* GetDecodedCode() const { return m_Decoded.GetInstructions(); }
    // Shared by all interpreters of the image.
    CMemoryBlock* GetGlobalConstantData() { return &m_GlobalConstants; }
    // Interpreters run against copies of it.
    CMemoryBlock const& GetInitialGlobalData() const { return m_GlobalData; }
    ProgramMap const& GetProgramEntryPoints() const { return m_Programs; }
    OffsetMap const& GetStandaloneExpressions() const { return m_Expressions; }
    OffsetMap const& GetStandaloneCodeBlocks() const { return m_CodeBlocks; }

    // Frees the code, empties the tables and frees both memory blocks.
    void Clear();

private:
    unsigned char* m_pCode;
    uint32_t m_CodeLength;
    CVMDecodedCode m_Decoded;
    CMemoryBlock m_GlobalData;
    CMemoryBlock m_GlobalConstants;
    ProgramMap m_Programs;
    OffsetMap m_Expressions;
    OffsetMap m_CodeBlocks;
};
