/*
 * Shows, where the key recorder would be, what the desktop's shortcut portal says about the
 * push-to-talk key, working only through the DesktopHotkey callbacks it holds. render reads the
 * current answer and stores it with the configured hotkey, and shows or hides the button, the hint
 * and the problem line. showEvent then asks the desktop once, but only if that stored answer was
 * still "asking", offering the hotkey last rendered. Since the default answer is recordedHere, no
 * ask happens unless render has run before the control is shown.
 */
#include "DesktopHotkeyControl.h"

#include "WindowStyle.h"

#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace parlo::app {

DesktopHotkeyControl::DesktopHotkeyControl(DesktopHotkey desktop, QWidget* parent)
    : QWidget(parent), desktop_(std::move(desktop)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setAutoDefault(false);
    layout->addWidget(button_, 0, Qt::AlignLeft);
    hint_ = WindowStyle::callout(QStringLiteral("Your desktop assigns this key: change it in its keyboard shortcut "
                                                "settings, where Parlo's push-to-talk shortcut is listed."),
                                 this);
    hint_->hide();
    layout->addWidget(hint_);
    problem_ = WindowStyle::callout({}, this);
    WindowStyle::red(problem_);
    layout->addWidget(problem_);
    connect(button_, &QPushButton::clicked, this, [this] {
        // An empty configure counts as not opened, so the hint saying where to change the key
        // appears.
        const bool opened = desktop_.configure && desktop_.configure();
        hint_->setVisible(!opened);
    });
}

QString DesktopHotkeyControl::explanation() {
    return QStringLiteral("This is the key you hold while you speak. Your desktop assigns it to Parlo's "
                          "push-to-talk shortcut, and you change it in the desktop's keyboard shortcut settings.");
}

bool DesktopHotkeyControl::render(const HotkeyConfig& configured) {
    using State = DesktopHotkey::State;
    configured_ = configured;
    answer_ = desktop_.current();
    // recordedHere hides the whole control and returns false, so the caller shows its own recorder
    // instead.
    const bool shown = answer_.state != State::recordedHere;
    setVisible(shown);
    if (!shown) return false;
    switch (answer_.state) {
    case State::asking:
        button_->setText(QStringLiteral("Asking the desktop for the key…"));
        break;
    case State::none:
        button_->setText(QStringLiteral("No key yet: assign one…"));
        break;
    // Only assigned reaches here, since recordedHere has already returned.
    default:
        button_->setText(QString::fromStdString(answer_.key) + QStringLiteral(" (change…)"));
        break;
    }
    // There is no key to change while the desktop has not answered.
    button_->setEnabled(answer_.state != State::asking);
    // A key the desktop gave serves, whatever Parlo offered it.
    const auto problem =
        answer_.state != State::assigned && desktop_.problem ? desktop_.problem(configured) : std::nullopt;
    problem_->setVisible(problem.has_value());
    // The text always ends in "."; with no problem the label is hidden, so a lone "." is never
    // seen.
    problem_->setText(QString::fromStdString(problem.value_or("") + "."));
    return true;
}

void DesktopHotkeyControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // asked_ keeps it to one ask for the control's whole life, however often it is hidden and
    // shown again.
    if (asked_ || answer_.state != DesktopHotkey::State::asking) return;
    asked_ = true;
    if (desktop_.ask) desktop_.ask(configured_);
}

}  // namespace parlo::app
