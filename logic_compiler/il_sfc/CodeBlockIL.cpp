/*
 * Parses an Instruction List body into a list of instruction objects, then checks them and
 * generates their code in source order. Parse calls ParseInstruction once per line, which picks
 * the class through CreateInstruction and hands finished instructions to Append. SemanticCheck
 * builds the label index that FindLabel searches. The block owns its instructions, while the label
 * index only points at them.
 */
#include "CodeBlockIL.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "Value.h"
#include "VMInstructionSet.h"

namespace {

// Sorted by name (strcasecmp order) for the binary search.
CodeBlockIL::BinaryOperator const s_BinaryOperators[] = {
    {"ADD", CValue::BINARY_ADD},
    {"AND", CValue::BINARY_AND},
    {"ANDN", CodeBlockIL::BinaryOperatorNegated | CValue::BINARY_AND},
    {"DIV", CValue::BINARY_DIV},
    {"EQ", CValue::BINARY_EQ},
    {"GE", CValue::BINARY_GE},
    {"GT", CValue::BINARY_GT},
    {"LE", CValue::BINARY_LE},
    {"LT", CValue::BINARY_LT},
    {"MOD", CValue::BINARY_MOD},
    {"MUL", CValue::BINARY_MUL},
    {"NE", CValue::BINARY_NE},
    {"OR", CValue::BINARY_OR},
    {"ORN", CodeBlockIL::BinaryOperatorNegated | CValue::BINARY_OR},
    {"SUB", CValue::BINARY_SUB},
    {"XOR", CValue::BINARY_XOR},
    {"XORN", CodeBlockIL::BinaryOperatorNegated | CValue::BINARY_XOR},
};

bool Is(CLogicToken const& token, char const* word) { return strcasecmp(token.Text().c_str(), word) == 0; }

} // namespace

CodeBlockIL::BinaryOperator const* CodeBlockIL::FindBinaryOperator(std::string const& word)
{
    auto const* end = std::end(s_BinaryOperators);
    // Finds the first row not below the word, which need not be a match: "ANDX" stops at "DIV",
    // and the comparison below then returns null. A row added out of order could make the search
    // miss existing operators.
    auto const* found = std::lower_bound(std::begin(s_BinaryOperators), end, word,
                                         [](BinaryOperator const& row, std::string const& name) {
                                             return strcasecmp(row.m_pName, name.c_str()) < 0;
                                         });
    return found != end && strcasecmp(found->m_pName, word.c_str()) == 0 ? found : nullptr;
}

CodeBlockIL::~CodeBlockIL()
{
    // Labels are in this list too, so deleting through m_Labels as well would free them twice.
    for (ILInstruction* instruction : m_Instructions)
        delete instruction;
}

// Tries the words with classes of their own first, then the binary operator table. The caller owns
// the new instruction until it is passed to Append.
CodeBlockIL::ILInstruction* CodeBlockIL::CreateInstruction(CLogicToken const& word)
{
    if (Is(word, "LD"))
        return new ILInstructionLD(this, word, false);
    if (Is(word, "ST"))
        return new ILInstructionST(this, word, false);
    if (Is(word, "S"))
        return new ILInstructionSetReset(this, word, true);
    if (Is(word, "R"))
        return new ILInstructionSetReset(this, word, false);
    if (Is(word, "LDN"))
        return new ILInstructionLD(this, word, true);
    if (Is(word, "STN"))
        return new ILInstructionST(this, word, true);
    if (Is(word, "NOT"))
        return new ILInstructionUnaryOp(this, word, CValue::UNARY_NOT);
    if (Is(word, "JMP"))
        return new ILInstructionJMP(this, word, OP_JMP);
    if (Is(word, "JMPC"))
        return new ILInstructionJMP(this, word, OP_JMPNZ);
    if (Is(word, "JMPNC"))
        return new ILInstructionJMP(this, word, OP_JMPZ);
    // Splits the code word: for "ANDN" the low byte gives BINARY_AND and bit 8 sets the negate
    // flag, while "AND" gives the same byte with the flag clear.
    if (BinaryOperator const* row = FindBinaryOperator(word.Text()))
        return new ILInstructionBinaryOp(this, word, static_cast<unsigned char>(row->m_Code & 0xFF),
                                         (row->m_Code & BinaryOperatorNegated) != 0);
    return nullptr;
}

// Takes ownership of the instruction and grows the block's range, which runs from the first
// operator or label to the end of the last one, without the last operand.
void CodeBlockIL::Append(ILInstruction* instruction)
{
    m_Instructions.push_back(instruction);
    CErrorLocationTextRange const& where = instruction->GetOperatorLocation();
    if (m_Location.IsNull())
        m_Location = where;
    else
        m_Location.SetEnd(where.GetEnd());
}

bool CodeBlockIL::Parse(CLogicParseContextEx& context)
{
    // ParseInstruction returns false both at a normal end of the list and after a syntax error, so
    // success is judged by whether the error count has grown.
    unsigned const errors = context.GetErrorCount();
    bool const newLineIsWhitespace = context.GetNewLineIsWhitespace();
    // Line ends separate instructions here, so they must arrive as tokens. The caller's setting is
    // restored after the loop, because the text that follows may treat them as whitespace.
    context.SetNewLineIsWhitespace(false);
    while (ParseInstruction(context)) {
    }
    context.SetNewLineIsWhitespace(newLineIsWhitespace);
    return context.GetErrorCount() == errors;
}

bool CodeBlockIL::ParseInstruction(CLogicParseContextEx& context)
{
    CLogicToken token;
    // An empty line adds nothing and lets the list go on.
    if (context.GetToken(token) == ParseTokenEndOfLine)
        return true;
    if (token.IsAnyIdentifier()) {
        // One token of lookahead tells a label from an operator: in "L1: LD x" the colon makes L1
        // a label, while in "LD x" the x is put back for the operand parser.
        CLogicToken next;
        context.GetToken(next);
        if (next.Type() == ':') {
            // The label is stored at once, so it stays in the list even if the rest of its line
            // fails.
            Append(new ILInstructionLabel(this, token));
            // From here token holds the word after the colon. A label may also stand alone on its
            // line or end the text.
            int const type = context.GetToken(token);
            if (type == ParseTokenEndOfLine || type == ParseTokenEOF)
                return true;
        } else {
            context.ReplaceToken(std::move(next));
        }
    }
    ILInstruction* instruction = CreateInstruction(token);
    if (instruction == nullptr) {
        // END_PROGRAM, END_ACTION and the like end the list.
        context.ReplaceToken(std::move(token));
        return false;
    }
    if (!instruction->ParseInstruction(context)) {
        // Moves up to the line end without consuming it. The instruction has not been appended
        // yet, so it must be deleted here.
        context.SkipToBeforeLogicToken(ParseTokenEndOfLine);
        delete instruction;
        return false;
    }
    CLogicToken end;
    context.GetToken(end);
    if (end.Type() != ParseTokenEndOfLine) {
        delete instruction;
        context.LogUnexpectedTokenError(end, "End of Line");
        return false;
    }
    Append(instruction);
    return true;
}

void CodeBlockIL::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (ILInstruction* instruction : m_Instructions)
        instruction->EnumerateDirectlyLocatedVariables(list);
}

bool CodeBlockIL::AddLabel(ILInstructionLabel* label)
{
    // A duplicate label is not inserted: the first one keeps the name and the result is false.
    return m_Labels.emplace(label->GetLabelText(), label).second;
}

CodeBlockIL::ILInstructionLabel* CodeBlockIL::FindLabel(std::string const& text) const
{
    auto found = m_Labels.find(text);
    return found == m_Labels.end() ? nullptr : found->second;
}

bool CodeBlockIL::SemanticCheck(CLogicSemanticContext& context)
{
    // Without this, a second check would find the labels of the first and take each one for a
    // duplicate.
    m_Labels.clear();
    bool ok = true;
    // Both passes carry on after a failure, so one check can report the errors of several lines.
    for (ILInstruction* instruction : m_Instructions)
        if (!instruction->IndexLabels(context))
            ok = false;
    for (ILInstruction* instruction : m_Instructions)
        if (!instruction->SemanticCheck(context))
            ok = false;
    return ok;
}

void CodeBlockIL::GetDeclaration(CTextOutput&, bool) const {}

void CodeBlockIL::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                  CVMInstructionList& list) const
{
    // Source order matters, since each instruction works on the current result left by the one
    // before.
    for (ILInstruction const* instruction : m_Instructions)
        instruction->GenerateOpCodes(module, options, list);
}
