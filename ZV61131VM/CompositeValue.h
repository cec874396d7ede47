#pragma once

// The payload of a COMPOSITE value: an array of fixed-size elements kept back
// to back in their logic-memory layout. The inherited type is the element
// type. The value owns its data; copies are deep.
#include <cstdint>

#include "ValueType.h"

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CValue;
class CZVFilePath;

class ZV61131VM_API CCompositeValue : public CValueType {
public:
    // Undefined element type, no elements.
    CCompositeValue();
    // count elements of type, copied from data (count x GetSize(type) bytes).
    // A type without a fixed size gives an empty array of that type.
    CCompositeValue(ElementaryType type, unsigned int count, void const* data);
    CCompositeValue(CCompositeValue const& other);
    CCompositeValue& operator=(CCompositeValue const& other);
    CCompositeValue(CCompositeValue&& other) noexcept;
    CCompositeValue& operator=(CCompositeValue&& other) noexcept;
    ~CCompositeValue();

    unsigned int GetElementCount() const { return m_Count; }
    // count x element size.
    unsigned int GetDataLength() const;
    // The element bytes (null when empty).
    unsigned char const* GetData() const { return m_pData; }

    // out = element index (SetFromDataBytes of the element type); false,
    // out untouched, when index >= count.
    bool GetElement(unsigned int index, CValue& out) const;

    // Replaces the data by the whole file as a BYTE array. False when the file
    // cannot be opened or read (the data is then freed: an empty array).
    bool ReadBYTEArrayFromFile(CZVFilePath const& path);

    // u8 element type, u32 count, then the data bytes.
    void SaveCompositeValue(CBinaryOutput& out) const;
    // Reads the same, replacing the old data. Throws CBinaryInput::EOFException
    // when the stream ends early (this array is then unchanged). Returns false,
    // leaving an empty array, for a body that cannot be an array: an element
    // type without a fixed size and elements, or more than 4 GiB of data.
    bool LoadCompositeValue(CBinaryInput& in);

    // "BYTE[ 16#1, 16#2, 16#3 ]": the first 16 elements as literals.
    void Print(CTextOutput& out) const;

private:
    // The element type fixes the data length: it never changes under the data.
    using CValueType::ParseStringTypePrefix;
    using CValueType::ParseTypePrefix;
    using CValueType::PromoteType;

    void FreeData();

    uint32_t m_Count;
    unsigned char* m_pData;
};
