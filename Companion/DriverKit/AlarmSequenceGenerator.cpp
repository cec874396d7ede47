#include "AlarmSequenceGenerator.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

uint32_t AlarmSequenceGenerator::GetNextSequenceNumber()
{
    uint32_t current = m_Current.load();
    uint32_t next;
    do
        next = current == UINT32_MAX ? 1 : current + 1;
    while (!m_Current.compare_exchange_weak(current, next));
    return next;
}

void AlarmSequenceGenerator::SaveGeneratorState(CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Current.load());
}

void AlarmSequenceGenerator::LoadGeneratorState(CBinaryInput& in)
{
    unsigned int loaded = 0;
    in >> loaded;
    NoteSequenceNumber(loaded);
}

void AlarmSequenceGenerator::NoteSequenceNumber(uint32_t number)
{
    uint32_t current = m_Current.load();
    while (number > current && !m_Current.compare_exchange_weak(current, number)) {
    }
}
