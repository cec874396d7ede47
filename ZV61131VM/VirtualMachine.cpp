/*
 * Reads a code image from a binary stream and answers where its programs, expressions and code
 * blocks begin. LoadVMImage clears the old image and then takes the fields strictly in stream
 * order, since nothing marks where a field starts; the version decides which of them are present.
 * The loaders turn a stream exception into a logged message and false, and the first false ends
 * the load. The decoded instructions are made from the code bytes, so both are replaced and
 * dropped together. The Find methods only read the tables that the loaders filled.
 */
#include "VirtualMachine.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "BinaryInput.h"
#include "BuildIdentity.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"

namespace {

// Bytes read at a time: a code length claimed by a file never allocates more
// than the stream actually delivers.
constexpr unsigned ReadChunkSize = 0x10000;

// Reads n bytes into a new array. False, nothing allocated, when the stream
// holds fewer.
bool ReadAllocated(CBinaryInput& in, unsigned n, unsigned char*& out)
{
    out = nullptr;
    // An empty array counts as success with out left null, so callers must not take null for a
    // failure.
    if (n == 0)
        return true;
    std::vector<unsigned char> bytes;
    while (bytes.size() < n) {
        size_t done = bytes.size();
        // The last round takes only the remainder: n = 150000 is read as 65536, 65536 and 18928
        // bytes.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(ReadChunkSize, n - done));
        bytes.resize(done + chunk);
        if (!in.TryRead(bytes.data() + done, chunk))
            return false;
    }
    // Allocated only once all bytes have arrived, so no failing path has an array to free. The
    // caller owns it and releases it with delete[].
    out = new (std::nothrow) unsigned char[n];
    if (out == nullptr)
        return false;
    std::memcpy(out, bytes.data(), n);
    return true;
}

}  // namespace

bool CVirtualMachine::CompareStringNoCase::operator()(std::string const& a, std::string const& b) const
{
    // The map treats two names as one key when neither sorts before the other, so "Main" and
    // "MAIN" share an entry in both emplace and find.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// The pointer must start as null because Clear, which every load calls first, passes it to
// delete[].
CVirtualMachine::CVirtualMachine() : m_pCode(nullptr), m_CodeLength(0) {}

CVirtualMachine::~CVirtualMachine() { Clear(); }

// Serves the destructor as well as each load, and may run repeatedly because the pointer is reset
// after the delete. Interpreters keep the raw code pointer they took in FetchCode, which dangles
// after this call.
void CVirtualMachine::Clear()
{
    delete[] m_pCode;
    m_pCode = nullptr;
    m_CodeLength = 0;
    m_Decoded.Clear();
    m_Programs.clear();
    m_Expressions.clear();
    m_CodeBlocks.clear();
    m_GlobalData.FreeMemoryBlock();
    m_GlobalConstants.FreeMemoryBlock();
}

bool CVirtualMachine::LoadVMImage(CErrorLog& log, CBinaryInput& in)
{
    Clear();
    unsigned short magic = 0;
    try {
        in >> magic;
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    // The magic has already been consumed here, so LoadContent starts right behind it.
    if (magic == MagicWithBuildIdentity) {
        CBuildIdentity identity;
        bool loaded = false;
        // The identity holds a string, which a stream without strings cannot
        // carry (reading one would stop the process).
        if (in.GetStringLengthMode() != BinaryStringLengthNotAllowed) {
            try {
                loaded = identity.LoadContent(in);
            } catch (std::exception const&) {
                loaded = false;
            }
        }
        if (!loaded) {
            log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_BUILD_IDENTITY);
            return false;
        }
    } else if (magic != MagicWithoutBuildIdentity) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }

    unsigned short version = 0;
    try {
        in >> version;
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    // Version 1 continues with global data, the reserved word, code, programs and expressions.
    // Version 5 has constants after the global data, no reserved word, and a code block table at
    // the end.
    if (version < MinVersion || version > MaxVersion) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VERSION, static_cast<unsigned>(version));
        return false;
    }

    if (!LoadGlobalMemory("GlobalData", log, in, m_GlobalData))
        return false;
    if (version >= 2 && !LoadGlobalMemory("GlobalConstants", log, in, m_GlobalConstants))
        return false;
    // The word must still be consumed, or its four bytes would be taken as the code length.
    if (version <= 4) {
        // A reserved word that nothing uses.
        try {
            unsigned reserved;
            in >> reserved;
        } catch (std::exception const&) {
            log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
            return false;
        }
    }
    // The operands run left to right and stop at the first failure, which keeps the calls in
    // stream order.
    if (!LoadCode(log, in) || !LoadProgramEntryPoints(log, in) || !LoadStandaloneExpressionTable(version, log, in))
        return false;
    if (version >= 4 && !LoadStandaloneCodeBlockTable(version, log, in))
        return false;
    return true;
}

bool CVirtualMachine::LoadGlobalMemory(char const* blockName, CErrorLog& log, CBinaryInput& in, CMemoryBlock& block)
{
    // Freed first, so a missing or refused length leaves none of the block's former data behind.
    block.FreeMemoryBlock();
    unsigned length = 0;
    try {
        in >> length;
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_MEMORY_BLOCK_TRUNCATED, blockName);
        return false;
    }
    // The smallest length accepted is 4; a refused one is quoted in the message.
    if (length <= 3) {
        log.LogError(g_61131VMModule, ZVVM_MSG_MEMORY_BLOCK_INVALID_LENGTH, blockName, length);
        return false;
    }
    if (!block.LoadData(length, in)) {
        log.LogError(g_61131VMModule, ZVVM_MSG_MEMORY_BLOCK_TRUNCATED, blockName);
        return false;
    }
    return true;
}

bool CVirtualMachine::LoadCode(CErrorLog& log, CBinaryInput& in)
{
    // Dropped here too, so that a direct call without a preceding Clear does not leak the old
    // code.
    delete[] m_pCode;
    m_pCode = nullptr;
    m_CodeLength = 0;
    m_Decoded.Clear();
    unsigned length = 0;
    unsigned char* code = nullptr;
    try {
        in >> length;
        if (!ReadAllocated(in, length, code)) {
            log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
            return false;
        }
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    m_pCode = code;
    // Length and pointer stay in step: empty code is stored as null with length 0.
    m_CodeLength = code != nullptr ? length : 0;
    if (!m_Decoded.Decode(m_pCode, m_CodeLength)) {
        // No memory for the decoded form: no code either.
        delete[] m_pCode;
        m_pCode = nullptr;
        m_CodeLength = 0;
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    return true;
}

bool CVirtualMachine::LoadProgramEntryPoints(CErrorLog& log, CBinaryInput& in)
{
    try {
        // The count is not checked against the stream beforehand: one that is too large ends in an
        // exception at the first missing entry, and the entries read before it stay in the map.
        unsigned count;
        in >> count;
        // A stream that carries no strings cannot hold program names (reading
        // one would stop the process).
        if (count != 0 && in.GetStringLengthMode() == BinaryStringLengthNotAllowed) {
            log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
            return false;
        }
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            EntryPoint entry;
            in >> name >> entry.m_CodeOffset >> entry.m_InstanceOffset;
            m_Programs.emplace(std::move(name), entry);   // a repeated name keeps the first entry
        }
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    return true;
}

bool CVirtualMachine::LoadStandaloneExpressionTable(unsigned short version, CErrorLog& log, CBinaryInput& in)
{
    try {
        unsigned count;
        in >> count;
        for (unsigned i = 0; i < count; ++i) {
            // Older images number their expressions by position.
            unsigned id = i;
            unsigned offset;
            // A version 2 table of three offsets gets the ids 0, 1 and 2; from version 3 on, ids
            // come from the stream and may have gaps.
            if (version >= 3)
                in >> id;
            in >> offset;
            // A repeated id keeps its first offset, as emplace does not overwrite.
            m_Expressions.emplace(id, offset);
        }
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    return true;
}

// Called for version 4 and later only, where each entry carries its id, so the version makes no
// difference to the layout.
bool CVirtualMachine::LoadStandaloneCodeBlockTable(unsigned short version, CErrorLog& log, CBinaryInput& in)
{
    (void)version;
    try {
        unsigned count;
        in >> count;
        for (unsigned i = 0; i < count; ++i) {
            unsigned id;
            unsigned offset;
            in >> id >> offset;
            m_CodeBlocks.emplace(id, offset);
        }
    } catch (std::exception const&) {
        log.LogError(g_61131VMModule, ZVVM_MSG_INVALID_VM_IMAGE);
        return false;
    }
    return true;
}

bool CVirtualMachine::FindProgram(std::string const& name, unsigned& codeOffset) const
{
    auto it = m_Programs.find(name);
    if (it == m_Programs.end())
        return false;
    // The offset is handed out as the image gave it; the interpreter's fetch check ends a run that
    // starts outside the code.
    codeOffset = it->second.m_CodeOffset;
    return true;
}

bool CVirtualMachine::FindExpression(unsigned id, unsigned& codeOffset) const
{
    auto it = m_Expressions.find(id);
    if (it == m_Expressions.end())
        return false;
    codeOffset = it->second;
    return true;
}

// Code blocks and expressions have separate id spaces, so the same id may name one of each.
bool CVirtualMachine::FindStandaloneCodeBlock(unsigned id, unsigned& codeOffset) const
{
    auto it = m_CodeBlocks.find(id);
    if (it == m_CodeBlocks.end())
        return false;
    codeOffset = it->second;
    return true;
}
