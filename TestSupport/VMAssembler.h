#pragma once

// A small assembler of interpreter byte code for tests: one emitter per
// instruction (operands little-endian), labels for jumps and calls, and raw
// bytes for code that is broken on purpose. It appends to a byte vector, for
// example the code of a VMImageBuilder:
//
//     VMAssembler a(builder.m_Code);
//     auto loop = a.NewLabel();
//     a.Bind(loop).LdStack(1).Ld(CValue(1)).Binary(CValue::BINARY_ADD).JmpNZ(loop).Ret();
//     a.Resolve();
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Value.h"
#include "VMInstructionSet.h"

class VMAssembler {
public:
    using Bytes = std::vector<unsigned char>;
    using Label = unsigned;

    explicit VMAssembler(Bytes& code) : m_Code(code) {}

    uint32_t Here() const { return static_cast<uint32_t>(m_Code.size()); }

    // --- Labels -----------------------------------------------------------------
    Label NewLabel()
    {
        m_Labels.push_back(Unbound);
        return static_cast<Label>(m_Labels.size() - 1);
    }
    VMAssembler& Bind(Label label)
    {
        m_Labels.at(label) = Here();
        return *this;
    }
    uint32_t Position(Label label) const { return m_Labels.at(label); }
    // Patches every jump and call emitted with a label; throws when a label is unbound.
    void Resolve()
    {
        for (Fixup const& f : m_Fixups) {
            uint32_t const target = m_Labels.at(f.m_Label);
            if (target == Unbound)
                throw std::logic_error("unbound label");
            uint32_t const value = f.m_Relative ? target - (f.m_At + 4) : target;
            Patch32(f.m_At, value);
        }
        m_Fixups.clear();
    }

    // --- Instructions -------------------------------------------------------------
    // LD of the value's logic-memory form.
    VMAssembler& Ld(CValue const& value)
    {
        Op(OP_LD).U8(static_cast<uint8_t>(value.GetType()));
        Bytes raw(value.GetRawDataSize());
        if (!raw.empty() && !value.GetRawData(raw.data(), static_cast<unsigned>(raw.size())))
            throw std::logic_error("value without a raw form");
        return Raw(raw);
    }
    VMAssembler& LdDINT(int32_t v) { return Ld(CValue(static_cast<int>(v))); }
    VMAssembler& LdBOOL(bool v) { return Ld(CValue(v)); }
    // LD with a type byte and the raw bytes as given (also invalid ones).
    VMAssembler& LdRaw(uint8_t type, Bytes const& raw) { return Op(OP_LD).U8(type).Raw(raw); }
    VMAssembler& LdAddr(uint8_t area, uint32_t offset) { return Op(OP_LD_ADDR).U8(area).U32(offset); }
    VMAssembler& LdTagAddr(uint16_t byteOffset, uint32_t tagId)
    {
        return Op(OP_LD_TAG_ADDR).U16(byteOffset).U32(tagId);
    }
    VMAssembler& PtrLd(ElementaryType type, uint16_t size) { return Op(OP_PTR_LD).U8(uint8_t(type)).U16(size); }
    VMAssembler& PtrSt(ElementaryType type, uint16_t size) { return Op(OP_PTR_ST).U8(uint8_t(type)).U16(size); }
    VMAssembler& LdStack(uint8_t index) { return Op(OP_LD_STACK).U8(index); }
    VMAssembler& StStack(uint8_t index) { return Op(OP_ST_STACK).U8(index); }
    VMAssembler& LdStatus(uint8_t selector) { return Op(OP_LD_STATUS).U8(selector); }
    VMAssembler& PtrLdArray(ElementaryType elementType, uint32_t count)
    {
        return Op(OP_PTR_LD_ARRAY).U8(uint8_t(elementType)).U32(count);
    }
    VMAssembler& Push() { return Op(OP_PUSH); }
    VMAssembler& Pop() { return Op(OP_POP); }
    VMAssembler& Ret() { return Op(OP_RET); }
    VMAssembler& Convert(ElementaryType type) { return Op(OP_CONVERT).U8(uint8_t(type)); }
    VMAssembler& Truncate(ElementaryType type) { return Op(OP_TRUNCATE).U8(uint8_t(type)); }
    VMAssembler& Unary(uint8_t op) { return Op(OP_UNARY).U8(op); }
    VMAssembler& Binary(uint8_t op) { return Op(OP_BINARY).U8(op); }
    // Jumps to a label, or by a raw displacement from the end of the instruction.
    VMAssembler& Jmp(Label target) { return Jump(OP_JMP, target); }
    VMAssembler& JmpZ(Label target) { return Jump(OP_JMPZ, target); }
    VMAssembler& JmpNZ(Label target) { return Jump(OP_JMPNZ, target); }
    VMAssembler& JmpU(Label target) { return Jump(OP_JMPU, target); }
    VMAssembler& JumpBy(VMOpCode op, int32_t displacement) { return Op(op).U32(static_cast<uint32_t>(displacement)); }
    VMAssembler& CallFunction(uint8_t group, uint8_t id, uint8_t entries)
    {
        return Op(OP_CALL_FUNCTION).U8(group).U8(id).U8(entries);
    }
    VMAssembler& CallFunctionENO(uint8_t group, uint8_t id, uint8_t entries)
    {
        return Op(OP_CALL_FUNCTION_ENO).U8(group).U8(id).U8(entries);
    }
    // CALL of user code at a label, or at a raw code offset.
    VMAssembler& Call(uint8_t entries, Label target)
    {
        Op(OP_CALL).U8(entries);
        m_Fixups.push_back({Here(), target, false});
        return U32(0);
    }
    VMAssembler& CallAt(uint8_t entries, uint32_t codeOffset) { return Op(OP_CALL).U8(entries).U32(codeOffset); }
    VMAssembler& InitTempData(Bytes const& initial)
    {
        return Op(OP_INIT_TEMP_DATA).U32(static_cast<uint32_t>(initial.size())).Raw(initial);
    }
    VMAssembler& InitLocalData(uint32_t size) { return Op(OP_INIT_LOCAL_DATA).U32(size); }
    VMAssembler& CallFunctionBlock(uint8_t group, uint8_t id, uint8_t entries, uint32_t dataSize)
    {
        return Op(OP_CALL_FUNCTION_BLOCK).U8(group).U8(id).U8(entries).U32(dataSize);
    }
    VMAssembler& PtrStEdge(bool rising) { return Op(OP_PTR_ST_EDGE).U8(rising ? 1 : 0); }
    VMAssembler& Sfc(uint8_t kind, uint16_t size) { return Op(OP_SFC).U8(kind).U16(size); }

    // --- Bytes ----------------------------------------------------------------------
    VMAssembler& Op(uint8_t opcode) { return U8(opcode); }
    VMAssembler& U8(uint8_t v)
    {
        m_Code.push_back(v);
        return *this;
    }
    VMAssembler& U16(uint16_t v) { return LE(v, 2); }
    VMAssembler& U32(uint32_t v) { return LE(v, 4); }
    VMAssembler& Raw(Bytes const& bytes)
    {
        m_Code.insert(m_Code.end(), bytes.begin(), bytes.end());
        return *this;
    }
    void Patch32(uint32_t at, uint32_t v)
    {
        for (unsigned i = 0; i < 4; ++i)
            m_Code.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
    }

private:
    static constexpr uint32_t Unbound = 0xFFFFFFFFu;

    struct Fixup {
        uint32_t m_At;      // where the 4 operand bytes go
        Label m_Label;
        bool m_Relative;    // a jump displacement, else an absolute code offset
    };

    VMAssembler& Jump(VMOpCode op, Label target)
    {
        Op(op);
        m_Fixups.push_back({Here(), target, true});
        return U32(0);
    }
    VMAssembler& LE(uint64_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            m_Code.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }

    Bytes& m_Code;
    std::vector<uint32_t> m_Labels;
    std::vector<Fixup> m_Fixups;
};
