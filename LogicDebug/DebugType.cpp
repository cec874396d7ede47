// The elementary debug type and the reader of type records.
#include "DebugType.h"

#include <memory>

#include "BinaryInput.h"
#include "DebugTypeArray.h"
#include "DebugTypeEnumerated.h"
#include "DebugTypeNamedReference.h"
#include "DebugTypePointer.h"
#include "DebugTypeStruct.h"
#include "MemoryRef.h"
#include "TextOutput.h"
#include "Value.h"
#include "detail/DebugNesting.h"

CDebugType::~CDebugType() = default;

CDebugType* CDebugType::Clone() const { return new CDebugType(*this); }

// An elementary type is complete with its code and size, so there is no body to read.
bool CDebugType::Load(CBinaryInput&, unsigned short) { return true; }

void CDebugType::ResolveTypeNames(CDebugTypeList const&) {}

bool CDebugType::IsExpandable() const { return false; }

void CDebugType::GetMemberNames(std::list<MemberInfo>&) const {}

unsigned CDebugType::GetIcon() const { return IconValue; }

void CDebugType::PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                            CTextOutput& out) const
{
    // The value is read at offset 0 with this type's own code and size, so memory must already
    // refer to the start of the value.
    CValue value;
    memory.GetValueAtOffset(0, m_Type, m_Size, value);
    if (declaration)
        value.GetDeclaration(out);
    else
        value.GetAsText(zone, out);
}

void CDebugType::DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const
{
    CValue value;
    memory.GetValueAtOffset(0, m_Type, m_Size, value);
    out.Print("%s : ", name.c_str());
    value.GetDeclaration(out);
    out.PrintLine();
}

// An elementary type stands for itself. Callers go through this before they cast or compare a
// type, so that a type standing for another is seen as its target.
CDebugType const* CDebugType::GetTargetType() const { return this; }

CDebugType* CDebugType::LoadNewType(CBinaryInput& in, unsigned short version)
{
    bool unknownKind = false;
    return LoadNewType(in, version, unknownKind);
}

// Reads the code and size, and for pointer and composite codes also a kind letter that selects the
// class whose Load reads the body. The caller owns the result. Null with unknownKind false means
// that the nesting was too deep or the body failed to load.
CDebugType* CDebugType::LoadNewType(CBinaryInput& in, unsigned short version, bool& unknownKind)
{
    unknownKind = false;
    // Lives until the function returns, so it also covers the types read inside type->Load below.
    DebugNesting const nesting;
    if (nesting.TooDeep())
        return nullptr;
    unsigned char code = 0;
    unsigned size = 0;
    in >> code >> size;
    // Other codes have no kind letter or body, so the record ends after the size.
    if (code != ET_POINTER && code != ET_COMPOSITE)
        return new CDebugType(static_cast<ElementaryType>(code), size);
    unsigned char kind = 0;
    in >> kind;
    std::unique_ptr<CDebugType> type;
    switch (kind) {
    case 'A':
        type = std::make_unique<CDebugTypeArray>(size);
        break;
    case 'E':
        type = std::make_unique<CDebugTypeEnumerated>(size);
        break;
    case 'N':
        type = std::make_unique<CDebugTypeNamedReference>(size);
        break;
    case 'S':
        type = std::make_unique<CDebugTypeStruct>(size);
        break;
    case 'P':
        type = std::make_unique<CDebugTypePointer>(size);
        break;
    default:
        // Set only for the kind of this record; a nested type's unknown kind shows here just as a
        // failed Load.
        unknownKind = true;
        return nullptr;
    }
    // On failure the partly loaded type is freed by its owner; only a complete one is released to
    // the caller.
    if (!type->Load(in, version))
        return nullptr;
    return type.release();
}
