#pragma once

// Shared look-ups of the type tests: a declared type or variable of
// module "M" by name, a type's debug record, and the global data block that
// a linked compilation's image starts with.
#include <cstdint>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "CompilerFixture.h"
#include "NamedItem.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeDeclarations.h"
#include "VariableDeclarations.h"

namespace CompositeTypeSupport {

using Bytes = std::vector<unsigned char>;

// The type of a TYPE declaration or global variable of module M (the named
// type itself, not what it stands for); null when there is none.
inline CTypeBase const* Declared(TestCompilation const& c, std::string const& name)
{
    CLogicModule const* m = c.m_pMap->FindModule("M");
    for (CTypeDeclarations const* block : m->GetTypeBlocks())
        if (CNamedItem const* item = block->FindNamedItem(name))
            return item->GetTypeAndInitialValue()->GetType();
    for (CVariableDeclarations const* block : m->GetVariableBlocks())
        if (CNamedItem const* item = block->FindNamedItem(name))
            return item->GetTypeAndInitialValue()->GetType();
    return nullptr;
}

inline Bytes Record(CTypeBase const* type, unsigned short version = 8)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    type->SaveDebugInformation(out, version);
    return BufferBytes(out);
}

// The global data of a version 5 image (guard word included).
inline Bytes GlobalData(TestCompilation const& c)
{
    Bytes const image = c.Image();
    uint32_t size = 0;
    for (unsigned i = 0; i < 4; ++i)
        size |= static_cast<uint32_t>(image.at(4 + i)) << (8 * i);
    return Bytes(image.begin() + 8, image.begin() + 8 + size);
}

inline int Int16At(Bytes const& data, unsigned offset)
{
    return static_cast<int16_t>(data.at(offset) | data.at(offset + 1) << 8);
}

} // namespace CompositeTypeSupport
