/*
 * Answers focus questions for this process's own Qt windows by inspecting the focused widget
 * itself, and defers to the desktop query otherwise. describe maps a widget's class to a role and
 * whether it accepts typing; focusedWindow always comes from the desktop query.
 */
#include "QtOwnWindowFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>

namespace parlo {

namespace {

FocusReport element(const char* role, bool editable) { return {FocusReport::Kind::element, role, editable}; }

FocusReport describe(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return element("AXTextField", !line->isReadOnly());
    if (auto* text = qobject_cast<QTextEdit*>(widget)) return element("AXTextArea", !text->isReadOnly());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return element("AXTextArea", !plain->isReadOnly());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return element("AXTextField", !spin->isReadOnly());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return element("AXComboBox", combo->isEditable());
    // qobject_cast also matches subclasses, and QCheckBox and QRadioButton derive from
    // QAbstractButton, so they must be tested before the generic button check.
    if (qobject_cast<QCheckBox*>(widget)) return element("AXCheckBox", false);
    if (qobject_cast<QRadioButton*>(widget)) return element("AXRadioButton", false);
    if (qobject_cast<QAbstractButton*>(widget)) return element("AXButton", false);
    if (qobject_cast<QAbstractItemView*>(widget)) return element("AXList", false);
    if (qobject_cast<QAbstractSlider*>(widget)) return element("AXSlider", false);
    if (qobject_cast<QTabBar*>(widget)) return element("AXTabGroup", false);
    // A widget of any other class, such as a label, gets a default-constructed report.
    return {};
}

}  // namespace

QtOwnWindowFocus::QtOwnWindowFocus(std::shared_ptr<FocusQuery> desktop) : desktop_(std::move(desktop)) {}

FocusReport QtOwnWindowFocus::focusedElement() {
    // With no active window of this process the desktop query answers; a null desktop gives a
    // default report.
    if (!QApplication::activeWindow()) return desktop_ ? desktop_->focusedElement() : FocusReport{};
    QWidget* widget = QApplication::focusWidget();
    // An active window with no focused widget also gives a default report.
    return widget ? describe(widget) : FocusReport{};
}

std::optional<std::string> QtOwnWindowFocus::focusedWindow() {
    return desktop_ ? desktop_->focusedWindow() : std::nullopt;
}

}  // namespace parlo
