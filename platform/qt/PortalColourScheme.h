#pragma once

#include "menubar/PanelAppearance.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace parlo {

// The desktop's light or dark preference from the Settings portal (org.freedesktop.appearance
// color-scheme) on the session bus, kept current through its SettingChanged signal. Without a
// portal the preference stays "none". Main thread.
class PortalColourScheme : public QObject {
    Q_OBJECT
public:
    explicit PortalColourScheme(QObject* parent = nullptr);

    PanelAppearance::Scheme scheme() const { return scheme_; }

signals:
    void changed();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void read(const QString& method);
    void take(const QVariant& value);

    PanelAppearance::Scheme scheme_ = PanelAppearance::Scheme::noPreference;
};

}  // namespace parlo
