#pragma once

// An Instruction List body: one instruction per line, each an operator with
// at most one operand, optionally preceded by a label. The instructions work
// on the current result, which is the top of the virtual machine's value
// stack: LD replaces it, operators combine it with their operand, ST writes
// it into a variable, conditional jumps and S/R test it.
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "CodeBlock.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "VMInstructionMarker.h"

class CExpr;
class CNamedItemRef;
class CTypeBase;

class LOGIC_COMPILER_API CodeBlockIL : public CodeBlock {
public:
    // One line's instruction (a label is an instruction of its own). The
    // operator's range (all an instruction keeps of its token) locates the
    // instruction's debug section.
    class LOGIC_COMPILER_API ILInstruction {
    public:
        ILInstruction(CodeBlockIL* block, CLogicToken const& op) : m_pBlock(block), m_OperatorLocation(op.Location())
        {
        }
        ILInstruction(ILInstruction const&) = delete;
        ILInstruction& operator=(ILInstruction const&) = delete;
        virtual ~ILInstruction() = default;

        // Reads the operand after the operator word; false after a syntax error.
        virtual bool ParseInstruction(CLogicParseContextEx& context) = 0;
        virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList&) {}
        virtual bool IndexLabels(CLogicSemanticContext&) { return true; }
        virtual bool SemanticCheck(CLogicSemanticContext&) { return true; }
        virtual void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                     CVMInstructionList& list) const = 0;

        CErrorLocationTextRange const& GetOperatorLocation() const { return m_OperatorLocation; }

    protected:
        CodeBlockIL* m_pBlock;
        CErrorLocationTextRange m_OperatorLocation;
    };

    class LOGIC_COMPILER_API ILInstructionLabel : public ILInstruction {
    public:
        // The label's range is the instruction's operator range.
        ILInstructionLabel(CodeBlockIL* block, CLogicToken const& label)
            : ILInstruction(block, label), m_LabelText(label.Text())
        {
        }
        bool ParseInstruction(CLogicParseContextEx&) override { return true; }
        bool IndexLabels(CLogicSemanticContext& context) override;
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;
        std::string const& GetLabelText() const { return m_LabelText; }
        VMInstructionMarker const* GetCodeMarker() const { return &m_Marker; }

    private:
        std::string m_LabelText;
        mutable VMInstructionMarker m_Marker;
    };

    // LD and LDN.
    class LOGIC_COMPILER_API ILInstructionLD : public ILInstruction {
    public:
        ILInstructionLD(CodeBlockIL* block, CLogicToken const& op, bool negate);
        ~ILInstructionLD() override;
        bool ParseInstruction(CLogicParseContextEx& context) override;
        void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
        bool SemanticCheck(CLogicSemanticContext& context) override;
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;

    private:
        bool m_bNegate;
        CExpr* m_pOperand = nullptr;
        CTypeBase const* m_pOperandType = nullptr;
    };

    // ST and STN.
    class LOGIC_COMPILER_API ILInstructionST : public ILInstruction {
    public:
        ILInstructionST(CodeBlockIL* block, CLogicToken const& op, bool negate);
        ~ILInstructionST() override;
        bool ParseInstruction(CLogicParseContextEx& context) override;
        void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
        bool SemanticCheck(CLogicSemanticContext& context) override;
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;

    private:
        bool m_bNegate;
        CNamedItemRef* m_pTarget = nullptr;
        CTypeBase const* m_pTargetType = nullptr;
    };

    // S and R: write TRUE or FALSE into the target when the current result
    // is not zero, leaving the current result as it was.
    class LOGIC_COMPILER_API ILInstructionSetReset : public ILInstruction {
    public:
        ILInstructionSetReset(CodeBlockIL* block, CLogicToken const& op, bool set);
        ~ILInstructionSetReset() override;
        bool ParseInstruction(CLogicParseContextEx& context) override;
        void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
        bool SemanticCheck(CLogicSemanticContext& context) override;
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;

    private:
        bool m_bSet;
        CNamedItemRef* m_pTarget = nullptr;
        CTypeBase const* m_pTargetType = nullptr;
        mutable VMInstructionMarker m_SkipMarker;
    };

    // The operators of the binary operator table.
    class LOGIC_COMPILER_API ILInstructionBinaryOp : public ILInstruction {
    public:
        ILInstructionBinaryOp(CodeBlockIL* block, CLogicToken const& op, unsigned char code, bool negateOperand);
        ~ILInstructionBinaryOp() override;
        bool ParseInstruction(CLogicParseContextEx& context) override;
        void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
        bool SemanticCheck(CLogicSemanticContext& context) override;
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;

    private:
        unsigned char m_Code;
        bool m_bNegateOperand;
        CExpr* m_pOperand = nullptr;
        CTypeBase const* m_pOperandType = nullptr;
    };

    // NOT.
    class LOGIC_COMPILER_API ILInstructionUnaryOp : public ILInstruction {
    public:
        ILInstructionUnaryOp(CodeBlockIL* block, CLogicToken const& op, unsigned char code)
            : ILInstruction(block, op), m_Code(code)
        {
        }
        bool ParseInstruction(CLogicParseContextEx&) override { return true; }
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;

    private:
        unsigned char m_Code;
    };

    // JMP, JMPC (jump when the current result is not zero) and JMPNC.
    class LOGIC_COMPILER_API ILInstructionJMP : public ILInstruction {
    public:
        ILInstructionJMP(CodeBlockIL* block, CLogicToken const& op, unsigned char opcode)
            : ILInstruction(block, op), m_Opcode(opcode)
        {
        }
        bool ParseInstruction(CLogicParseContextEx& context) override;
        bool SemanticCheck(CLogicSemanticContext& context) override;
        void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                             CVMInstructionList& list) const override;

    private:
        unsigned char m_Opcode;
        std::string m_LabelText;
        CErrorLocationTextRange m_LabelLocation;
        ILInstructionLabel* m_pTargetLabel = nullptr;
    };

    // One row of the binary operator table: the operator word and a code
    // word whose low byte is the machine's binary operator and whose bit 8
    // marks the form that negates its operand first.
    struct BinaryOperator {
        char const* m_pName;
        uint32_t m_Code;
    };
    static constexpr uint32_t BinaryOperatorNegated = 0x100;
    // The row for a word (letter case ignored), or null.
    static BinaryOperator const* FindBinaryOperator(std::string const& word);

    CodeBlockIL() = default;
    ~CodeBlockIL() override;

    // Reads instructions line by line with line ends as tokens; true when no
    // error was logged meanwhile.
    bool Parse(CLogicParseContextEx& context) override;
    // One line; false ends the instruction list (a word that is no operator,
    // or a syntax error).
    bool ParseInstruction(CLogicParseContextEx& context);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    // Indexes every label first, then checks every instruction, so that
    // forward jumps resolve.
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

    // Label index, letter case significant; false when the text is taken.
    bool AddLabel(ILInstructionLabel* label);
    ILInstructionLabel* FindLabel(std::string const& text) const;
    std::list<ILInstruction*> const& GetInstructions() const { return m_Instructions; }

private:
    void Append(ILInstruction* instruction);
    // The instruction for an operator word, or null when the word is no operator.
    ILInstruction* CreateInstruction(CLogicToken const& word);

    std::list<ILInstruction*> m_Instructions;
    std::map<std::string, ILInstructionLabel*> m_Labels;
};
