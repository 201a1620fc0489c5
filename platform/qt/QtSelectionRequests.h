#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>

namespace parlo {

// Counts the requests for a selection's type list (TARGETS) that other X clients send to this
// process's selection owner, and those for its contents. Qt answers them itself; the count lets the paste wait until an
// application that re-reads the clipboard's types on every change has done so. Main thread; the
// filter sees every event of Qt's connection before Qt handles it and never consumes one.
class QtSelectionRequests : public QAbstractNativeEventFilter {
public:
    // Installs itself on the application; without an X connection every count stays 0.
    QtSelectionRequests();
    ~QtSelectionRequests() override;
    QtSelectionRequests(const QtSelectionRequests&) = delete;
    QtSelectionRequests& operator=(const QtSelectionRequests&) = delete;

    // Requests from the X client whose resource ids are `clientBase` under `clientMask`.
    std::uint64_t typeListRequests(std::uint32_t clientBase, std::uint32_t clientMask) const;
    // Requests for the contents (any other target), from any client.
    std::uint64_t dataRequests() const { return dataRequests_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t targetsAtom_ = 0;
    std::map<std::uint32_t, std::uint64_t> requestsByRequestor_;
    std::uint64_t dataRequests_ = 0;
};

}  // namespace parlo
