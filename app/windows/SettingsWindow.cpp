/*
 * Builds the settings form once and keeps it in step with SettingsModel. Each control's user
 * signal (activated for combo boxes, clicked for buttons and check boxes) calls one model setter;
 * the model's observer calls render, and render writes every control from the model. Qt emits
 * activated and clicked only for user actions, so render's writes do not loop back into the model.
 * Closing stops the recorder before onClose is reported.
 */
#include "SettingsWindow.h"

#include "WindowStyle.h"
#include "identity/BuildInfo.h"
#include "identity/PlatformTerms.h"
#include "keys/ShortcutFormatter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace parlo::app {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
// Takes the bytes as UTF-8 with their explicit length, so the view needs no terminating null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A row that spans the form, under the labelled rows.
void addLine(QFormLayout* form, QWidget* widget) { form->addRow(widget); }

}  // namespace

SettingsWindow::SettingsWindow(std::shared_ptr<SettingsModel> model, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), callbacks_(std::move(callbacks)) {
    setWindowTitle(QStringLiteral("Parlo Settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the window follow its content's size hint, so showing or hiding a callout
    // grows or shrinks it, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setMenuBar(MainMenuBar::create(this, callbacks_.menu));
    auto* content = new QWidget(this);
    // A fixed width gives the wrapped callouts a fixed line length.
    content->setFixedWidth(500);
    outer->addWidget(content);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 20);
    sections->setSpacing(12);

    // Shortcut
    auto* shortcutBox = new QGroupBox(QStringLiteral("Shortcut"), content);
    auto* shortcutForm = new QFormLayout(shortcutBox);
    // The recorder, or where the desktop assigns the key, what it gave in the recorder's place.
    auto* key = new QWidget(shortcutBox);
    auto* keyLayout = new QVBoxLayout(key);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    // A recorded key goes straight into the model; the start and end of a recording are passed on
    // through onRecordingChange.
    recorder_ = new ShortcutRecorderButton(callbacks_.keys, [this](const HotkeyConfig& h) { model_->setShortcut(h); },
                                           [this](bool recording) {
                                               if (callbacks_.onRecordingChange) callbacks_.onRecordingChange(recording);
                                           },
                                           key);
    keyLayout->addWidget(recorder_, 0, Qt::AlignLeft);
    // The recorder and the desktop control share this row; render shows exactly one of them.
    desktopHotkey_ = new DesktopHotkeyControl(callbacks_.desktopHotkey, key);
    keyLayout->addWidget(desktopHotkey_);
    shortcutForm->addRow(QStringLiteral("Key"), key);
    shortcutProblem_ = WindowStyle::callout({}, shortcutBox);
    WindowStyle::red(shortcutProblem_);
    addLine(shortcutForm, shortcutProblem_);
    route_ = WindowStyle::callout({}, shortcutBox);
    addLine(shortcutForm, route_);
    whenPressed_ = new QComboBox(shortcutBox);
    // The item data is the hold-to-talk value itself, with hold at index 0 and press-once at 1,
    // the order render relies on.
    whenPressed_->addItem(QStringLiteral("Hold to talk"), true);
    whenPressed_->addItem(QStringLiteral("Press once to start, again to stop"), false);
    connect(whenPressed_, &QComboBox::activated, this,
            [this](int index) { model_->setHoldToTalk(whenPressed_->itemData(index).toBool()); });
    shortcutForm->addRow(QStringLiteral("When pressed"), whenPressed_);
    sections->addWidget(shortcutBox);

    // Speaking
    auto* speakingBox = new QGroupBox(QStringLiteral("Speaking"), content);
    auto* speakingForm = new QFormLayout(speakingBox);
    microphone_ = new QComboBox(speakingBox);
    connect(microphone_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = microphone_->itemData(index);
        // The first item, same as this computer, has no data, so its invalid QVariant becomes
        // nullopt.
        model_->setMicrophone(id.isValid() ? std::optional<std::uint32_t>(id.toUInt()) : std::nullopt);
    });
    speakingForm->addRow(QStringLiteral("Microphone"), microphone_);
    language_ = new QComboBox(speakingBox);
    for (const LanguageOption& option : Config::supportedLanguages())
        language_->addItem(option.code == "auto" ? QStringLiteral("Work it out for me") : qs(option.name),
                           qs(option.code));
    connect(language_, &QComboBox::activated, this,
            [this](int index) { model_->setLanguage(language_->itemData(index).toString().toStdString()); });
    speakingForm->addRow(QStringLiteral("Language"), language_);
    accuracy_ = new QComboBox(speakingBox);
    // Items follow allCases order, so a combo index is an index into allCases; render turns the
    // level's value() into an index, so the two must agree.
    for (const AccuracyLevel level : AccuracyLevel::allCases()) accuracy_->addItem(qs(level.title()));
    connect(accuracy_, &QComboBox::activated, this,
            [this](int index) { model_->setAccuracy(AccuracyLevel::allCases().at(static_cast<std::size_t>(index))); });
    speakingForm->addRow(QStringLiteral("Accuracy"), accuracy_);
    downloadProblem_ = WindowStyle::callout({}, speakingBox);
    WindowStyle::red(downloadProblem_);
    addLine(speakingForm, downloadProblem_);
    download_ = new QWidget(speakingBox);
    auto* downloadLayout = new QVBoxLayout(download_);
    downloadLayout->setContentsMargins(0, 0, 0, 0);
    downloadBar_ = new QProgressBar(download_);
    downloadBar_->setRange(0, 100);
    downloadBar_->setTextVisible(false);
    downloadText_ = WindowStyle::callout({}, download_);
    downloadLayout->addWidget(downloadBar_);
    downloadLayout->addWidget(downloadText_);
    addLine(speakingForm, download_);
    accuracyNote_ = WindowStyle::callout({}, speakingBox);
    WindowStyle::dim(accuracyNote_);
    addLine(speakingForm, accuracyNote_);
    reduceNoise_ = new QCheckBox(QStringLiteral("Reduce background noise (slower)"), speakingBox);
    connect(reduceNoise_, &QCheckBox::clicked, this, [this](bool on) { model_->setReduceNoise(on); });
    addLine(speakingForm, reduceNoise_);
    phantomFilter_ = new QCheckBox(QStringLiteral("Never paste phrases the engine makes up from silence"), speakingBox);
    connect(phantomFilter_, &QCheckBox::clicked, this, [this](bool on) { model_->setPhantomFilter(on); });
    addLine(speakingForm, phantomFilter_);
    sections->addWidget(speakingBox);

    // Other
    auto* otherBox = new QGroupBox(QStringLiteral("Other"), content);
    auto* otherForm = new QFormLayout(otherBox);
    customWords_ = new QPushButton(QStringLiteral("Custom Words…"), otherBox);
    connect(customWords_, &QPushButton::clicked, this, [this] {
        if (callbacks_.openCustomWords) callbacks_.openCustomWords();
    });
    otherForm->addRow(QStringLiteral("Names and words Parlo gets wrong"), customWords_);
    sounds_ = new QCheckBox(QStringLiteral("Play a sound when listening starts and stops"), otherBox);
    connect(sounds_, &QCheckBox::clicked, this, [this](bool on) { model_->setSounds(on); });
    addLine(otherForm, sounds_);
    startAtLogin_ = new QCheckBox(QStringLiteral("Start Parlo when I log in"), otherBox);
    connect(startAtLogin_, &QCheckBox::clicked, this, [this](bool on) { model_->setStartAtLogin(on); });
    addLine(otherForm, startAtLogin_);
    loginProblem_ = WindowStyle::callout({}, otherBox);
    WindowStyle::red(loginProblem_);
    addLine(otherForm, loginProblem_);
    QWidget* updateControl = new QWidget(otherBox);
    // The Check Now button exists only when a check is offered; otherwise an empty widget still
    // carries the Version row and checkNow_ stays null.
    if (callbacks_.checkForUpdates) {
        checkNow_ = new QPushButton(QStringLiteral("Check Now"), otherBox);
        // checkForUpdates was tested just above and callbacks_ does not change, so it is called
        // without a check.
        connect(checkNow_, &QPushButton::clicked, this, [this] { callbacks_.checkForUpdates(); });
        updateControl = checkNow_;
    }
    otherForm->addRow(QStringLiteral("Version ") + qs(BuildInfo::version), updateControl);
    sections->addWidget(otherBox);

    // render runs on each model change through this observer, and once here so the controls are
    // filled before the window is first shown.
    subscription_ = model_->observe([this] { render(); });
    render();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::render() {
    const SettingsModel& m = *model_;
    recorder_->setShortcutText(qs(ShortcutFormatter::display(m.shortcut())));
    // A key recorded here would change nothing where the desktop assigns it.
    recorder_->setVisible(!desktopHotkey_->render(m.shortcut()));
    shortcutProblem_->setVisible(m.shortcutProblem().has_value());
    shortcutProblem_->setText(qs(m.shortcutProblem().value_or("")));
    const std::optional<RouteStatus> route = m.hotkeyRoute();
    route_->setVisible(route.has_value());
    if (route && route->works()) {
        // An earlier render may have made this line red; its style sheet is reset before it is
        // dimmed.
        route_->setStyleSheet({});
        WindowStyle::dim(route_);
        // How it gets here is for `parlo status`; a user wants to know that it works everywhere.
        route_->setText(QStringLiteral("Parlo hears this shortcut in every application."));
    } else if (route) {
        WindowStyle::red(route_);
        route_->setText(qs("Nothing can pass this shortcut to Parlo here: " + route->missing + "."));
    }
    {
        const QSignalBlocker block(whenPressed_);
        whenPressed_->setCurrentIndex(m.holdToTalk() ? 0 : 1);
    }
    {
        const QSignalBlocker block(microphone_);
        // The list is rebuilt each time, since the microphones can change between renders.
        microphone_->clear();
        microphone_->addItem(qs(PlatformTerms::current().sameAsThisComputer));
        for (const MicrophoneChoice& choice : m.microphones()) microphone_->addItem(qs(choice.name), choice.id);
        // No chosen ID selects the first item; an ID no longer in the list gives -1 from findData,
        // which max turns into 0, so that case also shows the first item.
        const int index = m.microphoneID() ? microphone_->findData(*m.microphoneID()) : 0;
        microphone_->setCurrentIndex(std::max(index, 0));
    }
    {
        const QSignalBlocker block(language_);
        // A language not in the list gives -1, which leaves the combo box with no selection.
        language_->setCurrentIndex(language_->findData(qs(m.language())));
    }
    {
        const QSignalBlocker block(accuracy_);
        accuracy_->setCurrentIndex(static_cast<int>(m.accuracy().value()));
    }
    // One status line under the accuracy: a problem, else a download, else the note.
    downloadProblem_->setVisible(m.downloadProblem().has_value());
    downloadProblem_->setText(qs(m.downloadProblem().value_or("")));
    // The download is shown only with no problem and some text; the percent is clamped, so 104.3
    // shows 100 and -1 shows 0, and the cast truncates 42.9 to 42.
    download_->setVisible(!m.downloadProblem() && m.downloadText());
    downloadBar_->setValue(static_cast<int>(std::clamp(m.downloadPercent(), 0.0, 100.0)));
    downloadText_->setText(qs(m.downloadText().value_or("")));
    accuracyNote_->setVisible(!m.downloadProblem() && !m.downloadText());
    // The note is set even while hidden, so it is current when the problem and the download clear.
    accuracyNote_->setText(qs(m.accuracyNote(m.accuracy())));
    reduceNoise_->setChecked(m.reduceNoise());
    phantomFilter_->setChecked(m.phantomFilter());
    sounds_->setChecked(m.sounds());
    startAtLogin_->setChecked(m.startAtLogin());
    loginProblem_->setVisible(m.loginProblem().has_value());
    loginProblem_->setText(qs(m.loginProblem().value_or("")));
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Any recording in progress is stopped before the window closes.
    recorder_->stop();
    QWidget::closeEvent(event);
    // Called after Qt's own handling, so the owner learns of the close last.
    if (callbacks_.onClose) callbacks_.onClose();
}

}  // namespace parlo::app
