/*
 * Describes a command with up to four typed arguments, converts it to and from a versioned binary
 * record and builds its readable declaration. The arguments sit in a fixed array of which only the
 * first m_ArgumentCount slots count. Saving and loading must use the same version, since the
 * record does not contain it and it decides which fields are present.
 */
#include "TagCommand.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

#include <stdexcept>

void CTagCommand::TagCommandArgInformation::SaveArgument(unsigned short version, CBinaryOutput& out) const
{
    // Version 8 writes name, type byte and value; version 9 replaces the byte with the full type;
    // version 32 adds the option word between name and type.
    out << m_Name;
    if (version >= OptionWordVersion)
        out << m_OptionWord;
    if (version >= FieldTypeVersion)
        m_FieldType.SaveFieldType(out);
    else
        out << static_cast<unsigned char>(m_FieldType.GetRawFieldType());
    m_Value.SaveValue(version, out);
}

bool CTagCommand::TagCommandArgInformation::LoadArgument(unsigned short version, CBinaryInput& in)
{
    in >> m_Name;
    // Reset first, so a slot filled before does not keep its old word when the version carries
    // none.
    m_OptionWord = 0;
    if (version >= OptionWordVersion)
        in >> m_OptionWord;
    if (version >= FieldTypeVersion) {
        m_FieldType.LoadFieldType(in);
    } else {
        unsigned char type = 0;
        in >> type;
        m_FieldType = CTagFieldType(static_cast<ElementaryType>(type));
    }
    return m_Value.LoadValue(version, in);
}

CTagCommand::TagCommandArgInformation& CTagCommand::AddArgument(std::string const& name, CTagFieldType const& type,
                                                                uint16_t optionWord)
{
    if (m_ArgumentCount >= MaxArguments)
        throw std::length_error("too many arguments");
    // The slot may hold data from an earlier load, so all four members are set, the value to an
    // empty CValue.
    TagCommandArgInformation& argument = m_Arguments[m_ArgumentCount++];
    argument.m_Name = name;
    argument.m_OptionWord = optionWord;
    argument.m_FieldType = type;
    argument.m_Value = CValue();
    return argument;
}

void CTagCommand::SaveCommand(unsigned short version, CBinaryOutput& out) const
{
    out << m_CommandName << m_DisplayText;
    if (version >= FlagsVersion)
        out << m_Flags;
    out << m_ArgumentCount;
    for (unsigned i = 0; i < m_ArgumentCount; ++i)
        m_Arguments[i].SaveArgument(version, out);
}

bool CTagCommand::LoadCommand(unsigned short version, CBinaryInput& in)
{
    in >> m_CommandName >> m_DisplayText;
    if (version >= FlagsVersion)
        in >> m_Flags;
    unsigned char count = 0;
    in >> count;
    // Only four slots exist: a longer list cannot be held.
    if (count > MaxArguments)
        throw std::length_error("too many arguments");
    // Set before the arguments are read: after a false return the count also covers slots that
    // were not decoded.
    m_ArgumentCount = count;
    for (unsigned i = 0; i < count; ++i)
        if (!m_Arguments[i].LoadArgument(version, in))
            return false;
    return true;
}

// With the default flags (2 + 4), a command Set with argument v gives "Set(v:TYPE)
// ConfirmExecution SafetyWarning", TYPE being the field type's text.
void CTagCommand::GetTagCommandDeclaration(std::string& out) const
{
    out = m_CommandName;
    out += '(';
    for (unsigned i = 0; i < m_ArgumentCount; ++i) {
        if (i > 0)
            out += ", ";
        char type[CTagFieldType::TextSize];
        out += m_Arguments[i].m_Name;
        out += ':';
        out += m_Arguments[i].m_FieldType.ToText(type);
    }
    out += ')';
    if (m_Flags & FlagWriteFunction)
        out += " WriteFunction";
    if (m_Flags & FlagConfirmExecution)
        out += " ConfirmExecution";
    if (m_Flags & FlagSafetyWarning)
        out += " SafetyWarning";
}

void CTagCommand::GetInputArgumentValues(CValue* out) const
{
    // The caller's array needs room for GetArgumentCount() values; MaxArguments is enough for any
    // command.
    for (unsigned i = 0; i < m_ArgumentCount; ++i)
        out[i] = m_Arguments[i].m_Value;
}
