#pragma once

// The tag references of a logic source text (%'Plant.Tank.Level' or
// %".Level"), found the way the lexer reads the text: comments ((* *) and
// //), pragmas ({ }) and string literals ('…', "…" with their $ escapes) are
// passed over, so a name in them is no reference. For tools that rewrite or
// compare references without compiling the source.
#include "ZV61131VMExport.h"

#include <cstddef>
#include <functional>
#include <string>

struct LogicTagReference {
    size_t m_Start = 0;    // byte offset of the name, after the opening quote
    size_t m_Length = 0;   // bytes of the name, without the quotes
};

// Calls visit for each reference in text order. An unterminated reference
// at the end of the text is none.
ZV61131VM_API void ForEachLogicTagReference(std::string const& text,
                                            std::function<void(LogicTagReference const&)> const& visit);

// The text with the names of its references left out (the quotes stay):
// two sources equal in this form differ in nothing but the tags they name.
ZV61131VM_API std::string WithoutLogicTagReferenceNames(std::string const& text);
