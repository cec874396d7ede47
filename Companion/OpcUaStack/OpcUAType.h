#pragma once

// The base of every OPC UA structure. A structure is a plain struct of
// fields plus one table of field descriptors (name, data type, value rank
// and the codec functions of the field), which drives loading, saving and
// printing, the metadata and GetValue. Structures that travel in extension
// objects also carry their binary encoding id and can be created from it.
//
//   struct OpcUATypeBuildInfo : OpcUAStructure<OpcUATypeBuildInfo> {
//       static constexpr uint32_t UADataType = 338, UABinaryEncoding = 340;
//       static OpcUATypeInfo const TypeInfo;
//       OpcUAString m_ProductUri; ...
//   };
//   // in the .cpp:
//   OpcUAFieldDescriptor const g_BuildInfoFields[] = {
//       UAField<&OpcUATypeBuildInfo::m_ProductUri>("ProductUri"), ... };
//   OpcUATypeInfo const OpcUATypeBuildInfo::TypeInfo = UATypeInfo<OpcUATypeBuildInfo>(
//       "BuildInfo", g_BuildInfoFields);
#include "OpcUAEncoding.h"
#include "OpcUaStackExport.h"

#include <memory>
#include <span>
#include <string_view>

class OpcUAType;

struct OpcUAFieldDescriptor {
    char const* m_Name;
    uint32_t m_DataType;
    int32_t m_ValueRank; // -1 scalar, 1 array
    bool m_PrintsBlock;  // printed on the lines below its name
    void (*m_Load)(OpcUAType& object, CBinaryInput& in);
    void (*m_Save)(OpcUAType const& object, CBinaryOutput& out);
    void (*m_Print)(OpcUAType const& object, CTextOutput& out);
    void (*m_ToVariant)(OpcUAType const& object, OpcUAVariant& value);
};

struct OpcUATypeInfo {
    char const* m_Name;
    uint32_t m_DataTypeId;
    uint32_t m_BinaryEncodingId; // 0: not sent in extension objects
    std::span<OpcUAFieldDescriptor const> m_Fields;
    std::unique_ptr<OpcUAType> (*m_Create)();
};

class OPCUA_STACK_API OpcUAType {
public:
    // The members of a structure as the standard defines them: name, data
    // type id and value rank, in encoding order.
    class TypeMetadata {
    public:
        explicit TypeMetadata(OpcUATypeInfo const& info) : m_Info(info) {}
        uint32_t GetDataTypeId() const { return m_Info.m_DataTypeId; }
        std::span<OpcUAFieldDescriptor const> GetMembers() const { return m_Info.m_Fields; }
        // The index of the member of that name; -1 when there is none.
        int FindTypeMemberIndex(std::string_view name) const;

    private:
        OpcUATypeInfo const& m_Info;
    };

    virtual ~OpcUAType() = default;

    virtual OpcUATypeInfo const& GetTypeInfo() const = 0;
    virtual std::unique_ptr<OpcUAType> Clone() const = 0;

    TypeMetadata GetTypeMetadata() const { return TypeMetadata(GetTypeInfo()); }
    // A member's value (-1: the whole structure, as an extension object with
    // its binary encoding id). False for an index that is not a member.
    bool GetValue(int member, OpcUAVariant& value) const;

    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    // One "Name: value" line per field; nested structures and arrays indented
    // below their name.
    void PrintUAItem(CTextOutput& out) const;

protected:
    OpcUAType() = default;
    OpcUAType(OpcUAType const&) = default;
    OpcUAType& operator=(OpcUAType const&) = default;
};

// A structure type Derived: its type info is Derived::TypeInfo.
template <class Derived>
struct OpcUAStructure : OpcUAType {
    OpcUATypeInfo const& GetTypeInfo() const override { return Derived::TypeInfo; }
    std::unique_ptr<OpcUAType> Clone() const override
    {
        return std::make_unique<Derived>(static_cast<Derived const&>(*this));
    }
};

// The structure of that binary encoding id, default-constructed; null for an
// encoding this library does not know.
OPCUA_STACK_API std::unique_ptr<OpcUAType> OpcUACreateType(uint32_t binaryEncodingId);
OPCUA_STACK_API OpcUATypeInfo const* OpcUAFindTypeInfo(uint32_t binaryEncodingId);
// Every structure with a binary encoding id, in no particular order.
OPCUA_STACK_API std::span<OpcUATypeInfo const* const> OpcUAAllTypeInfos();

namespace OpcUAFieldDetail {
template <class M>
struct MemberTraits;
template <class C, class V>
struct MemberTraits<V C::*> {
    using Class = C;
    using Value = V;
};
} // namespace OpcUAFieldDetail

// The descriptor of field Member, coded by Codec (by default the codec of
// the member's type).
template <auto Member, class Codec = void>
constexpr OpcUAFieldDescriptor UAField(char const* name)
{
    using Traits = OpcUAFieldDetail::MemberTraits<decltype(Member)>;
    using Class = typename Traits::Class;
    using Value = typename Traits::Value;
    using C = std::conditional_t<std::is_void_v<Codec>, OpcUACodec<Value>, Codec>;
    return {
        name,
        C::DataType(),
        C::ValueRank,
        OpcUAPrintsBlock<C>(),
        [](OpcUAType& o, CBinaryInput& in) { C::Load(in, static_cast<Class&>(o).*Member); },
        [](OpcUAType const& o, CBinaryOutput& out) { C::Save(out, static_cast<Class const&>(o).*Member); },
        [](OpcUAType const& o, CTextOutput& out) { C::Print(out, static_cast<Class const&>(o).*Member); },
        [](OpcUAType const& o, OpcUAVariant& v) { C::ToVariant(static_cast<Class const&>(o).*Member, v); },
    };
}

template <class T, size_t N>
constexpr OpcUATypeInfo UATypeInfo(char const* name, OpcUAFieldDescriptor const (&fields)[N])
{
    uint32_t encoding = 0;
    if constexpr (requires { T::UABinaryEncoding; })
        encoding = T::UABinaryEncoding;
    return {name, T::UADataType, encoding, std::span<OpcUAFieldDescriptor const>(fields, N),
            []() -> std::unique_ptr<OpcUAType> { return std::make_unique<T>(); }};
}
