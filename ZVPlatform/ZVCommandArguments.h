#pragma once

// A program's command line as a list of options ("-name", kept without the
// "-") and values, in command-line order. An option's value is simply the
// next argument, which the caller reads with GetNextArgument.
#include <string>
#include <vector>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVCommandArguments {
public:
    struct CommandArgument {
        bool m_IsOption;
        // The text, without the leading "-" of an option.
        std::string m_Text;
    };

    CZVCommandArguments();

    // Replaces the list with argv[1] .. argv[argc - 1] (each cut to 1024 bytes)
    // and puts the cursor on the first. False at the first invalid argument.
    bool ReadArguments(int argc, char** argv);
    // Appends one argument; index is its position on the command line, for the
    // message. A lone "-" is refused with "Error: Argument #<index> invalid" on
    // standard output.
    bool AddArgument(int index, char const* text, unsigned int length);
    int GetCount() const;
    // The argument at the cursor, moving the cursor on; null after the last.
    CommandArgument const* GetNextArgument() const;

private:
    std::vector<CommandArgument> m_Arguments;
    mutable size_t m_Cursor;
};
