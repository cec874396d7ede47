/*
 * Turns a resolved property location into the forms other code needs: a compact client location, a
 * pointer into the tag's block, and a type description. Each conversion switches on m_Kind and
 * reads just the pointers that belong to that kind, so whoever fills the location must set them to
 * match. An unhandled kind yields a default or null result.
 */
#include "TagPropertyLocation.h"

#include "ClientTagPropertyLocation.h"
#include "DirectlyLocatedVariables.h"
#include "MetadataTagType.h"
#include "PointerValue.h"

#include <cstdint>

void CTagPropertyLocation::GetClientPropertyLocation(ClientTagPropertyLocation& out) const
{
    out = ClientTagPropertyLocation();
    out.m_Tag = m_TagId;
    switch (m_Kind) {
    case KindConfiguration:
    case KindConfigurationFolder:
        out.m_Kind = ClientTagPropertyLocation::KindConfig;
        out.m_Offset = m_pField->m_PropertyId;
        break;
    case KindData:
        out.m_Kind = ClientTagPropertyLocation::KindData;
        out.m_Offset = m_FieldIndex;
        break;
    case KindTagFunction:
        out.m_Kind = ClientTagPropertyLocation::KindTagFunction;
        out.m_Function = static_cast<uint16_t>(m_pFunction->GetId());
        break;
    case KindAlarm:
        out.m_Kind = ClientTagPropertyLocation::KindAlarm;
        out.m_Alarm = m_RecordIndex;
        out.m_Offset = m_MemberNumber;
        break;
    case KindTimer:
        out.m_Kind = ClientTagPropertyLocation::KindTimer;
        out.m_Timer = m_RecordIndex;
        out.m_Offset = m_MemberNumber;
        break;
    default:
        // The tag id was stored before the switch, so the whole object is reset; otherwise an
        // undefined location would still carry a tag.
        out = ClientTagPropertyLocation();
        return;
    }
    out.m_Indexed = m_bHasArrayElement;
    out.m_Index = m_ArrayIndex;
}

bool CTagPropertyLocation::GetDirectlyLocatedAddress(PointerValue& out) const
{
    // Nulled first so that every return of false leaves a null pointer behind.
    out.SetNull();
    uint64_t offset = 0;
    switch (m_Kind) {
    case KindConfiguration:
    case KindConfigurationFolder:
    case KindData:
        // A field without a property type is not in the block (the full
        // name read from the tag): nothing to point at.
        if (m_pField->m_pProperty == nullptr)
            return false;
        offset = m_pField->m_Offset;
        break;
    case KindAlarm:
        // Widened before adding, so a large sum cannot wrap round and pass the 16-bit check below.
        offset = uint64_t(m_pAlarm->m_Offset) + m_pMember->m_Offset;
        break;
    case KindTimer:
        offset = uint64_t(m_pTimer->m_Offset) + m_pMember->m_Offset;
        break;
    default:
        return false;
    }
    // The pointer holds a 16-bit offset and the id times four: a location
    // beyond either would point at another value.
    if (offset > UINT16_MAX || m_TagId > UINT32_MAX / 4)
        return false;
    out.m_Area = PointerValue::Tag;
    out.m_Frame = static_cast<uint16_t>(offset);
    // The low bit picks the block: for tag 5, a data value gets 20 and a configuration value 21.
    // The id limit above keeps this sum within 32 bits.
    out.m_Offset = m_TagId * 4 + (IsConfiguration() ? 1 : 0);
    return true;
}

void CTagPropertyLocation::GetDirectlyLocatedType(DirectlyLocatedType& out) const
{
    out = DirectlyLocatedType();
    switch (m_Kind) {
    case KindConfiguration:
    case KindConfigurationFolder:
    case KindData:
        out.SetTypeInfo(m_bInTemplate, m_pField->m_ElemType, m_pField->m_ElementType, m_pField->m_Size, m_bReadOnly);
        break;
    case KindTagFunction:
        out.SetTypeInfo(m_bInTemplate, m_pFunction->GetValueType(), ET_UNDEFINED, m_pFunction->GetLength(),
                        m_bReadOnly);
        break;
    case KindAlarm:
    case KindTimer:
        out.SetTypeInfo(m_bInTemplate, m_pMember->m_Type, ET_UNDEFINED, m_pMember->m_Size, m_bReadOnly);
        break;
    default:
        break;
    }
}
