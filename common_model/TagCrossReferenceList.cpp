/*
 * Collects reference texts for a tag, transfers them as a count followed by the strings, and logs
 * them. Loading adds to the references already held, so a list that is reused grows.
 */
#include "TagCrossReferenceList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"
#include "InputBytesLeft.h"

void CTagCrossReferenceList::AddFieldCrossReference(std::string const& tag, std::string const& field)
{
    // Tag "Pump" and field "Speed" give "Pump?Field=Speed".
    AddCrossReference(tag + "?Field=" + field);
}

void CTagCrossReferenceList::SaveCrossReferenceList(CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_References.size());
    for (Reference const& reference : m_References)
        out << reference.m_Text;
}

void CTagCrossReferenceList::LoadCrossReferenceList(CBinaryInput& in)
{
    unsigned count = 0;
    in >> count;
    // Every text takes at least its one-byte length.
    RequireInputBytes(in, count);
    // Loading appends, so the room reserved covers the old entries plus the new ones.
    m_References.reserve(m_References.size() + count);
    for (unsigned i = 0; i < count; ++i) {
        Reference reference;
        in >> reference.m_Text;
        m_References.push_back(std::move(reference));
    }
}

void CTagCrossReferenceList::LogCrossReferenceList(COutputLog& log) const
{
    // The text is passed as an argument, not as the format, so a percent sign in it prints
    // literally.
    for (Reference const& reference : m_References)
        log.Print("%s", reference.m_Text.c_str());
}
