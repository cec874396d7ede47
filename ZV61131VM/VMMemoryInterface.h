#pragma once

// The byte-addressed memory that logic code reads and writes through typed
// pointers. Owned blocks (CMemoryBlock), views into other memory (CMemoryRef)
// and the tag data a host exposes all implement this interface.
//
// Every operation that touches bytes first makes sure they lie inside the
// memory: offset + size is never computed in a way that can wrap, so no byte
// code can make the machine read or write outside the memory it was given.
#include "ElementaryType.h"
#include "ZV61131VMExport.h"

class CClientAccessContext;
class CErrorLog;
class CMemoryRef;
class CValue;
class ErrorLocation;

class ZV61131VM_API CVMMemoryInterface {
public:
    virtual ~CVMMemoryInterface() = default;

    // Whether size bytes at offset lie inside the memory.
    virtual bool IsDataWithinBlock(unsigned offset, unsigned size) const = 0;
    // out = the value of type read from size bytes at offset (logic-memory
    // form). False, out undefined, when the bytes are outside the memory or the
    // type has no logic-memory form.
    virtual bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const = 0;
    // out = a COMPOSITE holding a copy of count elements of elementType read at
    // offset. False, out unchanged, when the elements are outside the memory.
    virtual bool GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                           CValue& out) const = 0;
    // Writes the logic-memory form of value into size bytes at offset on
    // behalf of who. 0 written; 2 refused (an implementation that refuses for
    // a reason of its own logs it to log at where).
    virtual unsigned SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size,
                                      CValue const& value, ErrorLocation const& where,
                                      CErrorLog& log) const = 0;
    // The byte offset of this view inside the data of GetVMData() (0 for a block).
    virtual unsigned GetOffset() const = 0;
    // The underlying data bytes; null when there are none.
    virtual unsigned char* GetVMData() const = 0;
    // Copies size bytes from the memory that source designates to offset.
    // False, nothing copied, when either range is outside its memory or the
    // source cannot be copied from.
    virtual bool CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const = 0;

protected:
    CVMMemoryInterface() = default;
    // An interface has no state: copying copies nothing.
    CVMMemoryInterface(CVMMemoryInterface const&) {}
    CVMMemoryInterface& operator=(CVMMemoryInterface const&) { return *this; }
};
