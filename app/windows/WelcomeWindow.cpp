/*
 * Builds the onboarding window: a stack of five pages (intro, microphone, accessibility, shortcut,
 * try it) under one primary button, with the page index taken from the model's step. The
 * constructor creates every widget once. render then shows, hides and fills those widgets from
 * WelcomeModel and its SettingsModel, and it runs on every change either model reports. User
 * actions flow the other way: buttons, the recorder, the microphone box and the try box call model
 * methods, and the model's next notification redraws. pressPrimary maps the current step to its
 * model action. Closing, by the close button or by Escape, calls onClose once.
 */
#include "WelcomeWindow.h"

#include "WindowStyle.h"
#include "identity/PlatformTerms.h"
#include "keys/ShortcutFormatter.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace parlo::app {

namespace {

using Step = WelcomeModel::Step;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A 520 by 360 box with 32 of padding leaves pages 456 wide. render uses the same numbers to work
// out the window's height.
constexpr int contentWidth = 520;
constexpr int contentHeight = 360;
constexpr int padding = 32;
constexpr double titlePoints = 24;
constexpr double itemPoints = 14;

// A page: the title, then its items 14 apart, at the top left.
QVBoxLayout* page(QStackedWidget* pages, const QString& title) {
    auto* widget = new QWidget(pages);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    QLabel* heading = WindowStyle::label(title, widget);
    WindowStyle::fontSize(heading, titlePoints, true);
    layout->addWidget(heading);
    // Pages are stacked in call order, which must follow the Step enum, since render picks the
    // page by the step's integer value.
    pages->addWidget(widget);
    return layout;
}

// Returns the label so the constructor can keep the ones render later fills or hides; dimmed items
// are secondary text.
QLabel* item(QVBoxLayout* layout, const QString& text, bool dimmed = false) {
    QLabel* label = WindowStyle::label(text);
    WindowStyle::fontSize(label, itemPoints);
    if (dimmed) WindowStyle::dim(label);
    layout->addWidget(label);
    return label;
}

// A flat button drawn as link-coloured text with no border. With autoDefault off, Return keeps
// going to the primary button.
QPushButton* link(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; "
                                         "text-align: left; }"));
    return button;
}

}  // namespace

WelcomeWindow::WelcomeWindow(std::shared_ptr<WelcomeModel> model, Callbacks callbacks, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), callbacks_(std::move(callbacks)) {
    // The application's name, which the title bar shows anyway: an empty title would leave WM_NAME,
    // which older tools and window managers read, empty.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    // Non-modal, so the application's other windows stay usable while onboarding is open.
    setModal(false);
    // A title and a close button only: the steps are laid out for one size, so the window can be
    // neither resized nor minimised.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const PlatformTerms& terms = PlatformTerms::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // With a fixed size constraint, the window takes its layout's size and follows the minimum
    // height that render sets on content_.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setMenuBar(MainMenuBar::create(this, callbacks_.menu));
    auto* content = new QWidget(this);
    content_ = content;
    // 520 by 360, taller only where a step's text needs it (see render()); the window follows and
    // stays fixed at that size.
    content->setFixedWidth(contentWidth);
    content->setMinimumHeight(contentHeight);
    outer->addWidget(content);
    auto* frame = new QVBoxLayout(content);
    frame->setContentsMargins(padding, padding, padding, padding);
    frame->setSpacing(0);
    pages_ = new QStackedWidget(content);
    frame->addWidget(pages_, 1);

    QVBoxLayout* intro = page(pages_, QStringLiteral("Welcome to Parlo"));
    item(intro, QStringLiteral("Hold a key, speak, and Parlo types what you said wherever your cursor is."));
    item(intro, qs(terms.voiceStaysHere), true);

    QVBoxLayout* microphone = page(pages_, QStringLiteral("Let Parlo hear you"));
    item(microphone, QStringLiteral("Parlo only listens while you hold your shortcut."));
    microphoneRefused_ = item(microphone, qs(terms.microphoneTurnedOff), true);

    QVBoxLayout* accessibility = page(pages_, QStringLiteral("Let Parlo type for you"));
    const std::string& explanation = model_->accessibilityExplanation();
    // The model's own explanation wins; when it is empty, the platform's wording is used.
    item(accessibility, qs(explanation.empty() ? terms.accessibilityExplanation : explanation));
    // Starts empty; render fills it and shows it only when the model names something missing.
    accessibilityMissing_ = item(accessibility, {});
    waiting_ = new QWidget(content);
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    auto* spinner = new QProgressBar(waiting_);
    // A 0 to 0 range turns the bar into an indeterminate busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 10);
    waitingRow->addWidget(spinner);
    QLabel* waitingText =
        WindowStyle::label(QStringLiteral("Waiting for you to turn it on. This window will move on by itself."), waiting_);
    WindowStyle::dim(waitingText);
    waitingRow->addWidget(waitingText, 1);
    accessibility->addWidget(waiting_);

    QVBoxLayout* shortcut = page(pages_, QStringLiteral("Pick your shortcut"));
    shortcutSuggestion_ = item(shortcut, {});
    const auto recordingChange = [this](bool recording) {
        if (callbacks_.onRecordingChange) callbacks_.onRecordingChange(recording);
    };
    recorder_ = new ShortcutRecorderButton(
        callbacks_.keys, [this](const HotkeyConfig& h) { model_->settings().setShortcut(h); }, recordingChange, content);
    recorder_->setMinimumHeight(36);
    WindowStyle::fontSize(recorder_, itemPoints);
    shortcut->addWidget(recorder_, 0, Qt::AlignLeft);
    // Used in the recorder's place where the desktop assigns the key; render decides which of the
    // two, or neither, is visible.
    desktopHotkey_ = new DesktopHotkeyControl(callbacks_.desktopHotkey, content);
    desktopHotkey_->button()->setMinimumHeight(36);
    WindowStyle::fontSize(desktopHotkey_->button(), itemPoints);
    shortcut->addWidget(desktopHotkey_);
    shortcutProblem_ = item(shortcut, {});
    WindowStyle::red(shortcutProblem_);
    bindingLines_ = WindowStyle::label({}, content);
    // A fixed-width font, selectable, unwrapped: the lines are to be read and copied exactly as
    // written.
    bindingLines_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    bindingLines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bindingLines_->setWordWrap(false);
    shortcut->addWidget(bindingLines_);
    copyBinding_ = new QPushButton(QStringLiteral("Copy"), content);
    copyBinding_->setAutoDefault(false);
    connect(copyBinding_, &QPushButton::clicked, this, [this] {
        // Does nothing when the model has no compositor binding.
        if (const auto& binding = model_->compositorBinding())
            QGuiApplication::clipboard()->setText(qs(binding->lines));
    });
    shortcut->addWidget(copyBinding_, 0, Qt::AlignLeft);
    bindingHeard_ = item(shortcut, {}, true);
    createShortcut_ = new QPushButton(QStringLiteral("Create the Shortcut"), content);
    createShortcut_->setAutoDefault(false);
    createShortcut_->setMinimumHeight(36);
    WindowStyle::fontSize(createShortcut_, itemPoints);
    connect(createShortcut_, &QPushButton::clicked, this, [this] { model_->createCustomShortcut(); });
    shortcut->addWidget(createShortcut_, 0, Qt::AlignLeft);

    QVBoxLayout* tryIt = page(pages_, QStringLiteral("Try it"));
    tryInstruction_ = item(tryIt, {});
    tryBox_ = new QPlainTextEdit(content);
    tryBox_->setFixedHeight(84);
    // Tab moves focus out of the box instead of inserting a tab character.
    tryBox_->setTabChangesFocus(true);
    tryBox_->setAccessibleName(QStringLiteral("Try it"));
    tryBox_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 6px; }"));
    // Every edit goes to the model. render writes the model's text back only when it differs, and
    // with signals blocked, so the two cannot feed each other.
    connect(tryBox_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setTryText(tryBox_->toPlainText().toStdString()); });
    tryIt->addWidget(tryBox_);
    help_ = new QWidget(content);
    auto* helpLayout = new QVBoxLayout(help_);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    auto* microphoneRow = new QHBoxLayout();
    microphoneRow->addWidget(new QLabel(QStringLiteral("Microphone"), help_));
    helpMicrophone_ = new QComboBox(help_);
    // activated fires only on a user choice. The first entry carries no data and stores nullopt;
    // any other stores its device id.
    connect(helpMicrophone_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = helpMicrophone_->itemData(index);
        model_->settings().setMicrophone(id.isValid() ? std::optional<std::uint32_t>(id.toUInt()) : std::nullopt);
    });
    microphoneRow->addWidget(helpMicrophone_, 1);
    helpLayout->addLayout(microphoneRow);
    // What to do when nothing appeared is read in full, not passed over as a side note.
    helpLayout->addWidget(WindowStyle::label(qs(terms.hotkeyTakenHelp), help_));
    QPushButton* finishWithoutTrying = link(QStringLiteral("Finish without trying"), help_);
    connect(finishWithoutTrying, &QPushButton::clicked, this, [this] { model_->finish(); });
    helpLayout->addWidget(finishWithoutTrying, 0, Qt::AlignLeft);
    tryIt->addWidget(help_);
    livesNote_ = WindowStyle::callout(qs(model_->whereParloLives()), content);
    WindowStyle::dim(livesNote_);
    tryIt->addWidget(livesNote_);
    nothingAppeared_ = link(QStringLiteral("Nothing appeared?"), content);
    connect(nothingAppeared_, &QPushButton::clicked, this, [this] { model_->showHelp(); });
    tryIt->addWidget(nothingAppeared_, 0, Qt::AlignLeft);

    // A trailing stretch on each page keeps its content at the top. The cast holds because page
    // gives every page a QVBoxLayout.
    for (int i = 0; i < pages_->count(); ++i)
        static_cast<QVBoxLayout*>(pages_->widget(i)->layout())->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    primary_ = new QPushButton(content);
    // The default button, so Return presses it.
    primary_->setDefault(true);
    primary_->setMinimumSize(120, 36);
    WindowStyle::fontSize(primary_, itemPoints);
    connect(primary_, &QPushButton::clicked, this, &WelcomeWindow::pressPrimary);
    buttons->addWidget(primary_);
    frame->addLayout(buttons);

    // Both models trigger a redraw, since render reads the settings' shortcut, problem and
    // microphones as well as the welcome state.
    subscription_ = model_->observe([this] { render(); });
    settingsSubscription_ = model_->settings().observe([this] { render(); });
    render();
}

WelcomeWindow::~WelcomeWindow() = default;

void WelcomeWindow::render() {
    const WelcomeModel& m = *model_;
    const SettingsModel& settings = m.settings();
    const PlatformTerms& terms = PlatformTerms::current();
    const Step step = m.step();
    const int index = static_cast<int>(step);
    // Compared before switching, so focus moves to the try box only on arriving at that step, not
    // on every redraw.
    const bool stepChanged = pages_->currentIndex() != index;
    pages_->setCurrentIndex(index);

    microphoneRefused_->setVisible(m.microphone() == WelcomeModel::MicrophoneState::refused);
    waiting_->setVisible(m.waitingForAccessibility());
    accessibilityMissing_->setVisible(!m.accessibilityMissing().empty());
    // The text is set even while hidden; the visibility rule is what decides whether it shows.
    accessibilityMissing_->setText(qs("What is missing: " + m.accessibilityMissing() + "."));

    const QString configured = qs(ShortcutFormatter::display(settings.shortcut()));
    recorder_->setShortcutText(configured);
    // Where the desktop assigns the key, its key is the one to hold, and recording one would
    // change nothing.
    const bool desktopAssigns = desktopHotkey_->render(settings.shortcut());
    // Where only the compositor's configuration binds the key, its lines replace the recorder,
    // unless the desktop's shortcut portal has answered after all.
    const auto& binding = m.compositorBinding();
    // The desktop counts as having answered when its state is assigned or none. A compositor
    // binding is then set aside: with a binding and state assigned, showBinding is false.
    const bool desktopAnswered = desktopAssigns && (desktopHotkey_->state() == DesktopHotkey::State::assigned ||
                                                    desktopHotkey_->state() == DesktopHotkey::State::none);
    const bool showBinding = binding && !desktopAnswered;
    // Where the desktop gives no shortcut of its own, Parlo creates one in its settings instead.
    const bool offerShortcut = !showBinding && !desktopAnswered && m.offersCustomShortcut();
    // Hidden when the binding lines or the custom shortcut take its place; this line never shows
    // it again.
    if (showBinding || offerShortcut) desktopHotkey_->setVisible(false);
    // The recorder shows only when no other route applies. For example, with no desktop
    // assignment, no binding and no custom shortcut offered, it is visible and the suggestion is
    // the platform's.
    recorder_->setVisible(!desktopAssigns && !showBinding && !offerShortcut);
    createShortcut_->setVisible(offerShortcut);
    bindingLines_->setVisible(showBinding);
    copyBinding_->setVisible(showBinding);
    bindingHeard_->setVisible(showBinding);
    if (showBinding) {
        shortcutSuggestion_->setText(qs(binding->instruction()));
        bindingLines_->setText(qs(binding->lines));
        bindingHeard_->setText(m.pttHeard() ? QStringLiteral("Parlo heard your key.")
                                            : QStringLiteral("Press the key once it is bound: this window moves on "
                                                             "when Parlo hears it."));
    } else if (offerShortcut) {
        shortcutSuggestion_->setText(qs(m.customShortcutText()));
    } else {
        shortcutSuggestion_->setText(desktopAssigns ? DesktopHotkeyControl::explanation()
                                                    : qs(terms.shortcutSuggestion));
    }
    // Parlo's own setting is not what fires where the compositor binds the key.
    shortcutProblem_->setVisible(!showBinding && !offerShortcut && settings.shortcutProblem().has_value());
    // The text is always set, to the empty string when there is no problem.
    shortcutProblem_->setText(qs(settings.shortcutProblem().value_or("")));

    // Asked only where it is shown: naming the compositor's key asks the compositor.
    if (step == Step::tryIt) tryInstruction_->setText(qs(m.tryInstruction()));
    // Comparing first avoids resetting the box, and its cursor, on redraws that did not change the
    // text.
    if (tryBox_->toPlainText().toStdString() != m.tryText()) {
        const QSignalBlocker block(tryBox_);
        tryBox_->setPlainText(qs(m.tryText()));
    }
    {
        const QSignalBlocker block(helpMicrophone_);
        // Rebuilt on every redraw with signals blocked, so the list follows the settings'
        // microphones without writing a choice back.
        helpMicrophone_->clear();
        helpMicrophone_->addItem(qs(terms.sameAsThisComputer));
        for (const MicrophoneChoice& choice : settings.microphones()) helpMicrophone_->addItem(qs(choice.name), choice.id);
        // With no chosen id, the first entry is selected. An id no longer listed makes findData
        // return -1, which max turns into 0.
        const int selected = settings.microphoneID() ? helpMicrophone_->findData(*settings.microphoneID()) : 0;
        helpMicrophone_->setCurrentIndex(std::max(selected, 0));
    }
    // On the try page, exactly one of the three shows: the help, else the note once finishing is
    // possible, else the link asking for help.
    help_->setVisible(m.showingHelp());
    livesNote_->setVisible(!m.showingHelp() && m.canFinish());
    nothingAppeared_->setVisible(!m.showingHelp() && !m.canFinish());

    switch (step) {
    case Step::intro:
        primary_->setText(QStringLiteral("Get Started"));
        break;
    case Step::microphone:
        primary_->setText(m.microphone() == WelcomeModel::MicrophoneState::refused ? qs(terms.openSystemSettings)
                                                                                     : QStringLiteral("Allow Microphone"));
        break;
    case Step::accessibility:
        primary_->setText(qs(m.accessibilityAction().empty() ? terms.openSystemSettings : m.accessibilityAction()));
        break;
    case Step::shortcut:
        primary_->setText(QStringLiteral("Continue"));
        break;
    case Step::tryIt:
        primary_->setText(QStringLiteral("Done"));
        break;
    }
    // Done stays disabled until the model allows finishing; the other steps' buttons are always
    // enabled.
    primary_->setEnabled(step != Step::tryIt || m.canFinish());
    // Wrapped text needs the height that goes with the width it gets, which the stack's own size
    // hint does not ask for: without this the try-it help was cut after two lines.
    const int pageHeight = pages_->currentWidget()->layout()->totalHeightForWidth(contentWidth - 2 * padding);
    content_->setMinimumHeight(std::max(contentHeight, 2 * padding + pageHeight + primary_->sizeHint().height()));
    // The dictation is to land in the box without a click.
    if (stepChanged && step == Step::tryIt) tryBox_->setFocus();
}

void WelcomeWindow::pressPrimary() {
    switch (model_->step()) {
    case Step::intro:
        // Intro and shortcut move on by naming the step they leave. Microphone and accessibility
        // ask for the permission instead of advancing here.
        model_->advance(Step::intro);
        break;
    case Step::microphone:
        model_->allowMicrophone();
        break;
    case Step::accessibility:
        model_->allowAccessibility();
        break;
    case Step::shortcut:
        model_->advance(Step::shortcut);
        break;
    case Step::tryIt:
        // Checked again even though the button is disabled until finishing is possible.
        if (model_->canFinish()) model_->finish();
        break;
    }
}

void WelcomeWindow::reject() {
    // Escape closes the window like its close button, through closeEvent.
    close();
}

void WelcomeWindow::closeEvent(QCloseEvent* event) {
    // Any recording is stopped first, so the application-wide key filter is removed and
    // onRecordingChange hears false.
    recorder_->stop();
    // Not the dialog's own handling, which would reject() and so come back here.
    event->accept();
    // Close can arrive more than once, from Escape, the close button or a later close() call;
    // onClose is called only the first time.
    if (closed_) return;
    closed_ = true;
    if (callbacks_.onClose) callbacks_.onClose();
}

}  // namespace parlo::app
