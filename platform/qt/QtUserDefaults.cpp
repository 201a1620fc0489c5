#include "QtUserDefaults.h"

#include "text/Diagnostics.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cstdio>

namespace parlo {

QtUserDefaults::QtUserDefaults() : QtUserDefaults(defaultFileURL()) {}

QtUserDefaults::QtUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path QtUserDefaults::defaultFileURL() {
    // The same place QSettings picks for a user-scope INI file of organisation and application "Parlo".
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(base.toStdString()) / "Parlo" / "Parlo.conf";
}

bool QtUserDefaults::boolForKey(const std::string& key) const {
    QSettings settings(QString::fromStdString(file_.string()), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return false;
    // Only what a setter could have written counts as true; any other text reads as false.
    const QString text = settings.value(QString::fromStdString(key)).toString().trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

void QtUserDefaults::setBool(const std::string& key, bool value) {
    QSettings settings(QString::fromStdString(file_.string()), QSettings::IniFormat);
    settings.setValue(QString::fromStdString(key), value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Diagnostics::warn("could not save " + key + " in " + file_.string());
}

}  // namespace parlo
