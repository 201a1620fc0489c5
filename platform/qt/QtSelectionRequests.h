#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace parlo {

// Counts the requests for a selection's type list (TARGETS) that other X clients send to this
// process's selection owner, and tells of those for its contents. Qt answers them itself; the count
// lets the paste wait until an application that re-reads the clipboard's types on every change has
// done so. Main thread; the filter sees every event of Qt's connection before Qt handles it and
// never consumes one.
class QtSelectionRequests : public QAbstractNativeEventFilter {
public:
    // Installs itself on the application; without an X connection every count stays 0 and no
    // request is told of.
    QtSelectionRequests();
    ~QtSelectionRequests() override;
    QtSelectionRequests(const QtSelectionRequests&) = delete;
    QtSelectionRequests& operator=(const QtSelectionRequests&) = delete;

    // Requests from the X client whose resource ids are `clientBase` under `clientMask`.
    std::uint64_t typeListRequests(std::uint32_t clientBase, std::uint32_t clientMask) const;
    // Calls `requested` once, at the next request for the contents (any other target) from any
    // client, before Qt answers it.
    void whenDataRequested(std::function<void()> requested) { dataWaiters_.push_back(std::move(requested)); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t targetsAtom_ = 0;
    std::map<std::uint32_t, std::uint64_t> requestsByRequestor_;
    std::vector<std::function<void()>> dataWaiters_;
};

}  // namespace parlo
