#pragma once

// The tag references of a logic source text (%'Plant.Tank.Level' or
// %".Level"), found the way the lexer reads the text: comments ((* *) and
// //), pragmas ({ }) and string literals ('…', "…" with their $ escapes) are
// passed over, so a name in them is no reference. A reference is itself a
// quoted string: its name is read with the same $ escapes ($$ a dollar
// sign, $' and $" a quote), as the compiler reads it. For tools that
// rewrite or compare references without compiling the source.
#include "ZV61131VMExport.h"

class CErrorLog;
class ErrorLocation;

#include <cstddef>
#include <functional>
#include <string>

struct LogicTagReference {
    size_t m_Start = 0;    // byte offset of the name as written, after the opening quote
    size_t m_Length = 0;   // bytes of the name as written, without the quotes
    char m_Quote = '\'';   // the quote the name is written in
    std::string m_Name;    // the tag name it names, its escapes decoded; empty when
                           // one is no escape (the reference names no tag)
};

// Calls visit for each reference in text order. An unterminated reference
// at the end of the text is none.
ZV61131VM_API void ForEachLogicTagReference(std::string const& text,
                                            std::function<void(LogicTagReference const&)> const& visit);

// The text with each reference written as %'' (its name and the quotes it
// was written in left out): two sources equal in this form differ in
// nothing but the tags they name.
ZV61131VM_API std::string WithoutLogicTagReferenceNames(std::string const& text);

// The tag name a reference written in quote ('\'' or '"') names: the text
// between the quotes read as a string literal in that quote is read, the
// one reading of every reference (compiler, rename, reference list). An
// escape that is none refuses the whole name: false, name empty, and error
// 207 naming the escape in log at location, as a string literal gets.
ZV61131VM_API bool ReadLogicTagReferenceName(CErrorLog& log, ErrorLocation const& location,
                                             std::string const& written, char quote, std::string& name);

// The whole reference (%'Plant.Pump') that names name, in the quotes given
// where they hold it without an escape, else in double quotes (a tag name
// holds no double quote): %"Plant.K'1". A dollar sign is written doubled.
ZV61131VM_API std::string WriteLogicTagReference(std::string const& name, char quote);
