// The complete listing: every source line of every module, each line with
// code followed by the disassembly of its sections.
#include "VMDebugLineInfo.h"

#include <algorithm>
#include <memory>

#include "Disassembler.h"
#include "SourceCodeLocator.h"
#include "TextInput.h"
#include "TextOutput.h"
#include "VMInstruction.h"
#include "VMInstructionList.h"

// Prints each section's title and then its instructions, looked up by index in the list. An index
// outside the list or an instruction without bytes is skipped, so with a null list only the titles
// appear. A failed instruction makes the result false but does not stop the listing.
bool CVMDebugLineInfo::DebugLineInfo::DisassembleCodeSections(CBuiltInFunctions const& functions,
                                                              CVMInstructionList const* list, CTextOutput& out) const
{
    bool ok = true;
    for (DebugCodeSection const& section : m_Sections) {
        out.PrintLine("; %s", section.m_Title.c_str());
        for (unsigned k = 0; k < section.m_InstructionCount; ++k) {
            CVMInstruction const* instruction = list != nullptr ? list->GetInstruction(section.m_FirstInstruction + k) : nullptr;
            if (instruction == nullptr || instruction->m_OpCodes.empty())
                continue;
            VMOpCodeBytes const& bytes = instruction->m_OpCodes;
            CDisassembler disassembler(functions, instruction->m_ByteOffset, &out);
            // The answer drives the loop: a positive value is the number of bytes still wanted,
            // zero means the instruction is complete, and a negative value is an error.
            int answer = disassembler.FirstByte(bytes[0]);
            std::size_t used = 1;
            while (answer > 0 && used < bytes.size()) {
                // Never hands over more than the instruction holds. If 4 bytes are wanted and 3
                // remain, 3 are passed, the loop ends because used equals the size, and an answer
                // still above zero is reported as too few bytes.
                std::size_t const count = std::min<std::size_t>(static_cast<std::size_t>(answer), bytes.size() - used);
                answer = disassembler.MoreBytes(bytes.data() + used, static_cast<unsigned>(count));
                used += count;
            }
            if (answer < 0) {
                out.PrintLine("*** Disassembler failure: %s", disassembler.GetDisassemblerError().c_str());
                ok = false;
            } else if (answer > 0) {
                out.PrintLine("*** Disassembler failure: Too few bytes available");
                ok = false;
            }
        }
        out.PrintLine();
    }
    return ok;
}

// Walks the modules and prints each under its underlined name. With source text every line is
// printed and disassembly follows those that have code; without it only the line numbers that have
// code are listed. False means at least one instruction failed to disassemble.
bool CVMDebugLineInfo::GenerateSourceCodeAndDisassemblyListing(CBuiltInFunctions const& functions,
                                                               CVMInstructionList const* list,
                                                               SourceCodeLocator const* locator, CTextOutput& out) const
{
    bool ok = true;
    for (auto const& module : m_Modules) {
        std::string const& name = module.first;
        out.PrintLine("; %s", name.c_str());
        out.PrintLine("; %s", std::string(name.size(), '-').c_str());
        std::unique_ptr<CTextInput> text(locator != nullptr ? locator->GetTextInputForModule(name) : nullptr);
        auto const& lines = module.second.m_Lines;
        if (text == nullptr) {
            for (auto const& entry : lines) {
                out.PrintLine("; Line %d", entry.first);
                if (!entry.second.DisassembleCodeSections(functions, list, out))
                    ok = false;
            }
            continue;
        }
        std::string line;
        bool ended = false;
        // Counting starts at 1 because the number is also the key looked up in the module's line
        // table.
        for (int number = 1; text->ReadLine(line, ended); ++number) {
            out.PrintLine("; %-5d: %s", number, line.c_str());
            auto found = lines.find(number);
            if (found == lines.end())
                continue;
            out.PrintLine();
            if (!found->second.DisassembleCodeSections(functions, list, out))
                ok = false;
        }
    }
    return ok;
}
