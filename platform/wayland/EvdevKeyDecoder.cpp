/*
 * Cuts bytes, buffered across reads, into whole input_event records and keeps the key events with
 * values 0 to 2 as key changes.
 */
#include "EvdevKeyDecoder.h"

#include <linux/input.h>

#include <cstring>

namespace parlo {

std::vector<EvdevKeyDecoder::KeyChange> EvdevKeyDecoder::feed(const char* bytes, std::size_t count) {
    partial_.append(bytes, count);
    std::vector<KeyChange> changes;
    std::size_t offset = 0;
    for (; offset + sizeof(input_event) <= partial_.size(); offset += sizeof(input_event)) {
        input_event event;
        std::memcpy(&event, partial_.data() + offset, sizeof event);
        if (event.type != EV_KEY || event.value < 0 || event.value > 2) continue;
        changes.push_back({event.code, static_cast<KeyChange::State>(event.value)});
    }
    // If a record is 24 bytes, 50 bytes decode two and leave 2 for the next feed.
    partial_.erase(0, offset);
    return changes;
}

}  // namespace parlo
