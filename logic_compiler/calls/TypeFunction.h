/*
 * Describes what a call may pass to a function and what it gets back, and is itself a type so that
 * it can take part in type checking. A signature is filled through the Add and Enable methods and
 * then read through const lookups. Those lookups return pointers into the object's own storage, so
 * a caller holds them only while the signature exists and no further parameter is added.
 */
#pragma once

// The signature of a function: named arguments with their directions, the
// return value and optional variable arguments.
#include <string>
#include <vector>

#include "LogicCompilerExport.h"
#include "TypeBase.h"

class CTypeAndInitialValue;
class CValue;

// CTypeBase is a virtual base, so a class that is both a function and another kind of type still
// has a single CTypeBase part.
class LOGIC_COMPILER_API CTypeFunction : public virtual CTypeBase {
public:
    enum ArgumentDirection : int {
        DirectionInput = 0,
        DirectionOutput = 1,
        DirectionInOut = 2,
        DirectionReturn = 3,
    };

    // The direction decides how an argument travels: inputs by value, outputs and in-outs by
    // reference. The return value is neither, so both tests are false for it.
    struct LOGIC_COMPILER_API FunctionArgument {
        std::string m_Name;
        ElementaryType m_Type = ET_UNDEFINED;            // only when no type object exists (generic codes)
        // Not owned. When set, it takes precedence over m_Type.
        CTypeAndInitialValue const* m_pType = nullptr;
        ArgumentDirection m_Direction = DirectionInput;
        unsigned m_Index = 0;                            // among by-value or by-reference arguments
        unsigned m_Position = 0;                         // in the argument vector
        bool m_bResultTypeArgument = false;

        void SetArgumentType(ElementaryType type);
        bool IsPassByValue() const { return m_Direction == DirectionInput; }
        bool IsPassByReference() const { return m_Direction == DirectionOutput || m_Direction == DirectionInOut; }
        // Returns a grade such as TypeAssignable or TypeNotAssignable rather than a bool.
        int CanAssignFrom(CTypeBase const* source) const;
        int CanAssignTo(CTypeBase const* target) const;
        bool GetDefaultValue(ElementaryType type, CValue& value) const;
    };

    CTypeFunction(std::string const& name, bool userDefined);
    CTypeFunction(std::string&& name, bool userDefined);

    void AddFixedArgument(char const* name, ElementaryType type, ArgumentDirection direction, bool resultTypeArgument);
    void AddFixedArgument(std::string const& name, CTypeAndInitialValue const* type, ArgumentDirection direction,
                          bool resultTypeArgument);
    // The other two overloads end here. Any index or position already set in the argument is
    // overwritten.
    void AddFixedArgument(FunctionArgument&& argument);
    void EnableVariableArgs(int count, char const* namePrefix, ElementaryType type, bool resultTypeArgument);
    // Null when nothing matches. A result may be the variable-argument template, which callers
    // recognise by comparing it with the address of GetVariableArgument().
    FunctionArgument const* FindArgument(std::string const& name) const;
    FunctionArgument const* FindArgument(int position) const;
    FunctionArgument const* GetReturnArgument() const;
    std::string const& GetFunctionName() const { return m_FunctionName; }
    bool IsUserDefined() const { return m_bUserDefined; }
    // Includes EN when the signature has it, but not variable arguments.
    unsigned GetFixedInputCount() const { return m_ValueCount; }
    std::vector<FunctionArgument> const& GetArguments() const { return m_Arguments; }
    bool HasVariableArgs() const { return m_bVariableArgs; }
    // The template that stands for every variable argument (meaningful with variable arguments).
    FunctionArgument const& GetVariableArgument() const { return m_VariableArgument; }

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override;
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override;
    NamedItemType GetNamedItemType() const override;
    bool IsSameType(CTypeBase const* other) const override;
    // The argument list for an editor, e.g. "( IN, N )" or "( IN0, IN1, ... )".
    void GetAutoCompleteString(std::string& text) const override;

protected:
    std::string m_FunctionName;
    bool m_bUserDefined;
    std::vector<FunctionArgument> m_Arguments;
    // Index into m_Arguments, or -1 while no return value has been added. An index stays valid
    // when the vector grows, where a pointer would not.
    int m_ReturnIndex = -1;
    // Next free index for by-value parameters, and so also their number.
    unsigned m_ValueCount = 0;
    unsigned m_ReferenceCount = 0;
    bool m_bVariableArgs = false;
    // How many numbered names the editor text shows before the ellipsis; the lookups set no limit
    // from it.
    int m_VariableArgCount = 0;
    FunctionArgument m_VariableArgument;
};
