#pragma once

// The type of a logic value: an ElementaryType code with its properties
// (names, sizes in logic memory, categories, promotion order, ranges).
#include <string>

#include "ElementaryType.h"
#include "ZV61131VMExport.h"

class ZV61131VM_API CValueType {
public:
    // One row of the type-name table.
    struct TypeInformation {
        char const* m_pName;   // NUL-terminated type name
        ElementaryType m_Type;
        bool m_bAlias;         // T, TOD, D and DT: short names of another row's type
    };

    // The names FindType and ParseTypePrefix accept, in the order they are tried.
    static TypeInformation const m_TypeInformation[];
    static unsigned const m_TypeInformationCount;   // 28

    // Promotion order of the codes 0 to 26 (TYPE, 27, has no entry).
    static int const TypePrecedence[27];

    CValueType() : m_Type(ET_UNDEFINED) {}
    CValueType(ElementaryType type) : m_Type(type) {}

    ElementaryType GetType() const { return m_Type; }
    bool IsDefined() const { return m_Type != ET_UNDEFINED; }
    bool IsUndefined() const { return m_Type == ET_UNDEFINED; }
    // A generic category (codes above 39).
    bool IsGeneric() const { return m_Type > 39; }

    // The long name, or for TIME, TIME_OF_DAY, DATE and DATE_AND_TIME with
    // shortForm the short one ("T", "TOD", "D", "DT"). Categories give their
    // names; unassigned codes "Unknown". Static text.
    char const* GetTypeName(bool shortForm) const;
    // The name of a code (as GetTypeName on a value of that type).
    static char const* GetTypeName(ElementaryType type, bool shortForm);

    // True when the code equals t, or t is a category 41-54 containing the code.
    bool IsTypeOf(ElementaryType t) const;

    // Fixed byte count in logic memory: 0 for Undefined, STRING, WSTRING,
    // COMPOSITE, COMPOSITE_STRING and unassigned codes.
    unsigned GetSize() const;
    static unsigned GetSize(ElementaryType type);
    // Bytes of a value held as a plain little-endian number (BOOL to LWORD,
    // the reals, times and dates, CHAR, WCHAR); 0 for every other type.
    static unsigned GetNumberSize(ElementaryType type);

    // The type of a name of the type-name table, or TYPE for "TYPE"
    // (ASCII case ignored); Undefined when nothing matches.
    static ElementaryType FindType(std::string const& name);

    // With text at "<type name>#" (table order, ASCII case ignored): sets
    // this type and advances text past the "#". Otherwise nothing changes.
    // Returns whether a prefix was taken.
    bool ParseTypePrefix(char const*& text);
    // The same for "WSTRING#", "STRING#", "CHAR#" and "WCHAR#".
    bool ParseStringTypePrefix(char const*& text);

    bool IsByteInteger() const;   // SINT, USINT, BYTE
    bool IsWordInteger() const;   // INT, UINT, WORD
    // The types whose literals carry a prefix: ANY_DATE, TIME, ANY_CHAR.
    bool RequiresTypePrefix() const;

    // Whether an integer fits this type. 8-, 16- and 32-bit integer and
    // bit-string types check their range; every other type accepts all.
    bool ValueInRange(long long v) const;
    bool ValueInRange(bool negative, unsigned long long magnitude) const;

    // The type under which a variable of this type is shown to clients.
    ElementaryType GetCanonicalVarType() const;

    // Takes the other's code when its precedence is higher (codes 0-26 only).
    void PromoteType(CValueType const& other);

protected:
    ElementaryType m_Type;
};
