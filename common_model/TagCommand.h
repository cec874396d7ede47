#pragma once

// One command a tag type declares on its tags (writing a value, acknowledging
// something...): the name it is invoked by, the text shown for it, flags that
// ask for confirmation or a safety warning, and up to four typed arguments.
#include "CommonModelExport.h"
#include "TagFieldType.h"
#include "Value.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CTagCommand {
public:
    static constexpr unsigned MaxArguments = 4;

    // Flag bits.
    static constexpr uint32_t FlagWriteFunction = 1;
    static constexpr uint32_t FlagConfirmExecution = 2;
    static constexpr uint32_t FlagSafetyWarning = 4;
    static constexpr uint32_t DefaultFlags = FlagConfirmExecution | FlagSafetyWarning;

    // Link versions from which the record carries the flags, the full field
    // type of an argument (a bare type code before) and the option word.
    static constexpr unsigned short FlagsVersion = 8;
    static constexpr unsigned short FieldTypeVersion = 9;
    static constexpr unsigned short OptionWordVersion = 32;

    struct COMMON_MODEL_API TagCommandArgInformation {
        std::string m_Name;
        uint16_t m_OptionWord = 0; // given by the declaring tag type
        CTagFieldType m_FieldType;
        CValue m_Value;

        void SaveArgument(unsigned short version, CBinaryOutput& out) const;
        // False when the value cannot be decoded.
        bool LoadArgument(unsigned short version, CBinaryInput& in);
    };

    CTagCommand() = default;
    CTagCommand(CTagCommand const&) = default;
    CTagCommand& operator=(CTagCommand const&) = default;

    std::string const& GetDisplayText() const { return m_DisplayText; }
    void SetDisplayText(std::string const& text) { m_DisplayText = text; }
    std::string const& GetCommandName() const { return m_CommandName; }
    void SetCommandName(std::string const& name) { m_CommandName = name; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }

    unsigned GetArgumentCount() const { return m_ArgumentCount; }
    // Slot index (0..3); the caller checks the index.
    TagCommandArgInformation& GetArgument(unsigned index) { return m_Arguments[index]; }
    TagCommandArgInformation const& GetArgument(unsigned index) const { return m_Arguments[index]; }
    // Uses the next argument slot and returns it; throws
    // std::length_error("too many arguments") when all four are used.
    TagCommandArgInformation& AddArgument(std::string const& name, CTagFieldType const& type,
                                          uint16_t optionWord = 0);

    // Command name, display text, flags (from version 8), u8 argument count
    // and the arguments.
    void SaveCommand(unsigned short version, CBinaryOutput& out) const;
    // Below version 8 the flags keep their value. Throws
    // std::length_error("too many arguments") for more than four arguments;
    // false when an argument value cannot be decoded.
    bool LoadCommand(unsigned short version, CBinaryInput& in);

    // "Name(arg:TYPE, ...)" followed by " WriteFunction", " ConfirmExecution"
    // and " SafetyWarning" for the flags that are set.
    void GetTagCommandDeclaration(std::string& out) const;
    // Copies the used arguments' values into out[0 .. count-1].
    void GetInputArgumentValues(CValue* out) const;
    bool RequiresConfirmation() const { return (m_Flags & (FlagConfirmExecution | FlagSafetyWarning)) != 0; }
    bool RequiresSafetyWarning() const { return (m_Flags & FlagSafetyWarning) != 0; }

private:
    std::string m_DisplayText;
    std::string m_CommandName;
    uint32_t m_Flags = DefaultFlags;
    uint8_t m_ArgumentCount = 0;
    TagCommandArgInformation m_Arguments[MaxArguments];
};
