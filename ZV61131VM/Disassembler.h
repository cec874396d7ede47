#pragma once

// Turns logic byte code into a listing, one instruction at a time. It is fed
// incrementally: the caller hands over the opcode (FirstByte), learns how
// many more bytes the instruction needs, and hands them over (MoreBytes), so
// it can list code from any source without knowing instruction lengths in
// advance. A completed instruction prints one listing line (more when it has
// over 8 bytes):
//     "0010 10 FB FF FF FF             : JMP -5 (0010)"
#include <string>
#include <vector>

#include "ZV61131VMExport.h"

class CBuiltInFunctions;
class CTextOutput;

class ZV61131VM_API CDisassembler {
public:
    // table names the called functions and blocks; out (may be null: nothing
    // is printed) is not owned. Both must outlive the disassembler.
    // startAddress is the address listed for the first instruction.
    CDisassembler(CBuiltInFunctions const& table, unsigned startAddress, CTextOutput* out);
    CDisassembler(CDisassembler const&) = delete;
    CDisassembler& operator=(CDisassembler const&) = delete;

    // Both answer 0 when the instruction is complete and printed (the address
    // moves on by its length), n > 0 when n more bytes are needed (nothing
    // printed yet), or -1 when it cannot be listed (GetDisassemblerError says
    // why; nothing printed). FirstByte starts a new instruction, discarding
    // an unfinished one; MoreBytes appends bytes to the current instruction
    // (bytes beyond what it needs are not part of it and are ignored).
    int FirstByte(unsigned char opcode);
    int MoreBytes(unsigned char const* bytes, unsigned count);

    std::string const& GetDisassemblerError() const { return m_Error; }
    // The address of the instruction being decoded (the next one after a
    // completed instruction).
    unsigned GetAddress() const { return m_Address; }

private:
    // The answer for the bytes received so far; prints when complete.
    int Decode();
    // The total byte count the current instruction needs as far as its bytes
    // received so far tell, or -1 after setting the error text.
    long long RequiredLength();
    // The instruction text of a complete instruction, or false after setting
    // the error text.
    bool FormatInstruction(std::string& text);
    void PrintListing(std::string const& text, unsigned length);
    void SetError(char const* fmt, ...) __attribute__((format(printf, 2, 3)));

    CBuiltInFunctions const& m_Table;
    CTextOutput* m_pOutput;
    unsigned m_Address;
    std::vector<unsigned char> m_Bytes;
    std::string m_Error;
};
