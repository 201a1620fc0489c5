#pragma once

namespace parlo {

// An icon the view has drawn and can show at once. The view subclasses it to carry its pixels; the
// core only keeps and hands back what the view drew.
class StatusImage {
public:
    virtual ~StatusImage() = default;
};

}  // namespace parlo
