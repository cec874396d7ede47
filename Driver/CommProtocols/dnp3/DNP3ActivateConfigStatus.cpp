/*
 * Decodes an activate-configuration status object from a received frame and prints it to a log.
 * The reader steps from item to item by their length bytes and checks the frame's bounds before it
 * reads. Items gather in a local vector, and the members change only once the last one has passed,
 * so a failed read keeps the earlier result.
 */
#include "DNP3ActivateConfigStatus.h"

#include "IORxFrame.h"
#include "OutputLog.h"
#include "detail/DNP3ParseDetail.h"

using namespace dnp3detail;

bool DNP3ActivateConfigStatus::ReadActivateConfigStatus(unsigned int offset, IORxFrame const& frame,
                                                        unsigned int& consumed)
{
    if (!HasBytes(frame, offset, 5))
        return false;
    uint32_t const timeDelay = frame.GetUint32LE(offset);
    unsigned const count = frame.GetUint8(offset + 4);
    uint32_t position = offset + 5;
    // Every item takes at least its length byte and status code.
    if (!HasBytes(frame, position, 2ull * count))
        return false;
    std::vector<Item> items;
    items.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        if (!HasBytes(frame, position, 1))
            return false;
        unsigned const length = frame.GetUint8(position);
        if (length == 0 || !HasBytes(frame, position + 1, length))
            return false;
        Item item;
        item.m_StatusCode = frame.GetUint8(position + 1);
        // The length byte also counts the status code: a length of 4 means one code and 3 text
        // bytes, and the position moves on by 5. A length of 1 gives no text.
        ReadUtf8Text(frame, position + 2, length - 1, item.m_Text);
        items.push_back(std::move(item));
        position += 1 + length;
    }
    m_TimeDelay = timeDelay;
    m_Items = std::move(items);
    consumed = position - offset;
    return true;
}

void DNP3ActivateConfigStatus::LogActivateConfigStatus(COutputLog& log) const
{
    log.Print("ActivateConfigStatus: TimeDelay %u, ItemCount %d", m_TimeDelay, static_cast<int>(m_Items.size()));
    for (Item const& item : m_Items)
        log.Print("\tStatusCode %d, StatusText '%s'", item.m_StatusCode, item.m_Text.c_str());
}
