/*
 * Wires the controller together: create() fills unset environment parts with defaults, builds the
 * recorder and the update controller, and hands the setup sequence and the dictation pipeline
 * their service bundles. At launch it builds the status item, connects window and update callbacks
 * through weak references, and starts setup on the global queue. It also keeps resting states
 * covered while the desktop refuses the paste keys, and guards the config, transcriber and
 * inserter with one mutex shared with background setup.
 */
#include "controller/AppDelegate.h"

#include "audio/AudioDeviceManager.h"
#include "ports/WeakCallback.h"
#include "text/Diagnostics.h"

#include <cmath>
#include <thread>

namespace parlo {

namespace {

// Without windows (a controller driven on its own) there is nothing to show; the callbacks still
// reach the controller.
class HeadlessWindowCoordinator : public WindowCoordinator {
public:
    void showWelcome() override {}
    void showSettings() override {}
};

}  // namespace

// create() is the intended way in, so the instance lives in a shared_ptr and weak_from_this works
// for every callback below.
std::shared_ptr<AppDelegate> AppDelegate::create(Environment environment) {
    return std::make_shared<AppDelegate>(Private{}, std::move(environment));
}

// Members initialise in declaration order. env_ (with defaults) and recorder_ are therefore ready
// before setup_ and pipeline_, whose service bundles copy from them. The recorder dereferences
// audio.hardware, which must be non-null.
AppDelegate::AppDelegate(Private, Environment environment)
    : env_(withDefaults(std::move(environment))), recorder_(std::make_shared<AudioRecorder>(*env_.audio.hardware)),
      updateController_(UpdateController::create(env_.system.mainQueue)), setup_(*this, setupServices()),
      pipeline_(*this, pipelineServices()) {}

// Only these five parts get defaults; the queues, audio.hardware and speech are used as given.
AppDelegate::Environment AppDelegate::withDefaults(Environment env) {
    if (!env.views.windowCoordinator) env.views.windowCoordinator = std::make_shared<HeadlessWindowCoordinator>();
    if (!env.configFile.load) env.configFile.load = [] { return Config::load(); };
    if (!env.configFile.update) env.configFile.update = [](const std::function<void(Config&)>& change) {
        Config::update(change);
    };
    if (!env.system.sleep) env.system.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    if (!env.desktop.makeTextInserter)
        env.desktop.makeTextInserter = [] { return std::make_shared<TextInserter>(DesktopServices{}); };
    return env;
}

SetupSequence::Services AppDelegate::setupServices() const {
    return {
        .mainQueue = env_.system.mainQueue,
        .globalQueue = env_.system.globalQueue,
        .sleep = env_.system.sleep,
        .loadConfig = env_.configFile.load,
        .speech = env_.speech,
        .permissions = env_.desktop.permissions,
        .userDefaults = env_.views.userDefaults,
        .showWelcome = [windows = env_.views.windowCoordinator] { windows->showWelcome(); },
        .whenHotkeyReady = env_.desktop.whenHotkeyReady,
        .recorder = recorder_,
    };
}

DictationPipeline::Services AppDelegate::pipelineServices() const {
    return {
        .mainQueue = env_.system.mainQueue,
        .globalQueue = env_.system.globalQueue,
        .soundPlayer = env_.audio.soundPlayer,
        .recorder = recorder_,
        .speech = env_.speech,
        .keyEventMonitor = env_.desktop.keyEventMonitor,
        .sessionLocked = env_.desktop.sessionLocked,
        .pasteboard = env_.desktop.pasteboard,
    };
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::say(const std::string& line) const {
    Diagnostics::printLine(line);
}

void AppDelegate::onMain(std::function<void(AppDelegate&)> body) {
    env_.system.mainQueue->async(weakCallback(weak_from_this(), std::move(body)));
}

// Truncates toward zero: 42.9 reads as the prefix followed by "42%".
std::string AppDelegate::downloadLine(const char* prefix, double percent) {
    return std::string(prefix) + " " + std::to_string(static_cast<long long>(std::trunc(percent))) + "%";
}

void AppDelegate::postDownloadLine(std::optional<std::string> text, double percent) {
    onMain([text = std::move(text), percent](AppDelegate& self) {
        if (self.statusBar_) self.statusBar_->updateDownloadProgress(text, percent);
    });
}

void AppDelegate::postDownloadStart(const char* text) {
    // The state change is queued before the 0% line, so the downloading state is set before its
    // first line arrives.
    onMain([](AppDelegate& self) { self.setState(StatusBarState::downloading()); });
    postDownloadLine(text, 0);
}

ModelDownloader::ProgressCallback AppDelegate::downloadProgress(const char* prefix) {
    // Each progress report becomes a status line posted to the main queue, so the downloader may
    // call it from any thread.
    return [this, prefix](double percent) { postDownloadLine(downloadLine(prefix, percent), percent); };
}

// Each call first forgets any covered state, then covers again only when the new state is resting
// and the refusal callback reports a refusal. Example: idle arriving while the paste keys are
// refused shows the refusal as an error and remembers idle underneath. Recording arriving shows as
// is and clears that memory.
void AppDelegate::setState(StatusBarState state) {
    const auto& refusal = env_.desktop.pasteConsent.refusal;
    const bool resting = state.kind == StatusBarState::Kind::idle ||
                         state.kind == StatusBarState::Kind::waitingForPermission;
    coveredByRefusal_.reset();
    if (const auto refused = resting && refusal ? refusal() : std::nullopt) {
        coveredByRefusal_ = state;
        state = StatusBarState::error(*refused);
    }
    if (statusBar_) statusBar_->setState(std::move(state));
}

void AppDelegate::pasteConsentChanged() {
    if (!statusBar_) return;
    // A take, a download or another error under way keeps showing: the refusal follows it.
    const StatusBarState::Kind shown = statusBar_->state().kind;
    // While the refusal shows, the covered state is replayed so it is covered again or revealed.
    // Otherwise a resting shown state is reapplied, and busy states are left alone.
    if (!coveredByRefusal_ && shown != StatusBarState::Kind::idle && shown != StatusBarState::Kind::waitingForPermission)
        return;
    setState(coveredByRefusal_.value_or(statusBar_->state()));
    buildMenu();
}

bool AppDelegate::isIdle() const {
    if (!statusBar_) return false;
    // While the refusal covers idle, the controller still counts as idle, though the status item
    // shows an error.
    if (coveredByRefusal_) return coveredByRefusal_->kind == StatusBarState::Kind::idle;
    return statusBar_->state().kind == StatusBarState::Kind::idle;
}

void AppDelegate::buildMenu() {
    if (statusBar_) statusBar_->buildMenu();
}

void AppDelegate::showError(const std::string& description) {
    setState(StatusBarState::error(description));
    buildMenu();
}

void AppDelegate::reportError(const std::string& line, const std::string& description) {
    say(line);
    // The line prints on the calling thread at once; the status change waits for the main queue.
    onMain([description](AppDelegate& self) { self.showError(description); });
}

// Returns a copy taken under the lock, so the caller never reads a Config that another thread is
// writing.
std::optional<Config> AppDelegate::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void AppDelegate::setConfig(const Config& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

std::shared_ptr<Transcriber> AppDelegate::transcriberSnapshot() const {
    std::lock_guard lock(mutex_);
    return transcriber_;
}

void AppDelegate::setTranscriber(std::shared_ptr<Transcriber> transcriber) {
    std::lock_guard lock(mutex_);
    transcriber_ = std::move(transcriber);
}

std::shared_ptr<TextInserter> AppDelegate::inserter() const {
    std::lock_guard lock(mutex_);
    return inserter_;
}

std::optional<AudioObjectID> AppDelegate::resolveDevice(const Config& config) const {
    return AudioDeviceManager::resolveConfiguredDeviceID(*env_.audio.hardware, config.audioInputDeviceUID,
                                                         config.audioInputDeviceID);
}

// --- launch ---

void AppDelegate::applicationDidFinishLaunching() {
    // Without a status-bar factory, a plain StatusBarController is used. It exists before anything
    // below can set state.
    statusBar_ = env_.views.makeStatusBar ? env_.views.makeStatusBar(*this) : std::make_shared<StatusBarController>();
    env_.views.windowCoordinator->installMainMenu();
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The update controller asks this predicate whether the app is busy recording, transcribing or
    // downloading; without a status item it answers false.
    updateController_->setUp(weakCallback(weak, [](AppDelegate& self) {
                                 if (!self.statusBar_) return false;
                                 const auto kind = self.statusBar_->state().kind;
                                 return kind == StatusBarState::Kind::recording ||
                                        kind == StatusBarState::Kind::transcribing ||
                                        kind == StatusBarState::Kind::downloading;
                             }),
                             env_.system.makeUpdateFramework);

    auto& windows = *env_.views.windowCoordinator;
    // Window callbacks hold the update controller and this controller weakly, so the windows keep
    // neither alive.
    windows.canCheckForUpdates = [updates = std::weak_ptr<UpdateController>(updateController_)] {
        const auto controller = updates.lock();
        return controller && controller->canCheckForUpdates();
    };
    windows.checkForUpdates = [updates = std::weak_ptr<UpdateController>(updateController_)] {
        if (const auto controller = updates.lock()) controller->checkForUpdates();
    };
    windows.applyConfig = weakCallback(weak, [](AppDelegate& self, const Config& config) {
        self.applyConfigChange(config);
    });
    windows.setShortcutPaused = weakCallback(weak, [](AppDelegate& self, bool paused) {
        self.setShortcutPaused(paused);
    });
    windows.permissionsReady = weakCallback(weak, [](AppDelegate& self) { self.continueSetupAfterWelcome(); });
    windows.welcomeClosed = weakCallback(weak, [](AppDelegate& self) { self.buildMenu(); });
    if (const auto& watch = env_.desktop.pasteConsent.watch)
        watch(weakCallback(weak, [](AppDelegate& self) { self.pasteConsentChanged(); }));

    registerSleepWakeObservers();
    // Setup starts last, on the global queue, once the status item and the callbacks it reports
    // through exist.
    env_.system.globalQueue->async(weakCallback(weak, [](AppDelegate& self) { self.setup(); }));
}

void AppDelegate::startListening() { setup_.startListening(); }

void AppDelegate::renewInserter() {
    // The inserter is built outside the lock, so the factory never runs while mutex_ is held; only
    // the swap is locked.
    auto inserter = env_.desktop.makeTextInserter();
    std::lock_guard lock(mutex_);
    inserter_ = std::move(inserter);
}

void AppDelegate::connectMenu() {
    if (statusBar_) {
        // The reprocess handler holds the controller weakly, like the window callbacks.
        statusBar_->setReprocessHandler(weakCallback(weak_from_this(), [](AppDelegate& self, const std::filesystem::path& url) {
            self.reprocess(url);
        }));
    }
    buildMenu();
}

void AppDelegate::offerTryAgain(std::function<void()> retry) {
    if (statusBar_) statusBar_->offerTryAgain(std::move(retry));
}

void AppDelegate::listen(const Config& config) { pipeline_.listen(config); }

std::optional<StatusBarState> AppDelegate::shownState() const {
    if (!statusBar_) return std::nullopt;
    return statusBar_->state();
}

// Without a loaded configuration, text is post-processed with a default Config.
std::string AppDelegate::postProcess(const std::string& text) const {
    return DictationPipeline::postProcess(text, config().value_or(Config{}));
}


// --- termination ---

void AppDelegate::applicationWillTerminate() {
    setup_.stopAccessibilityPolling();
    if (recorder_) recorder_->teardown();
    // A take cut short by quitting is never transcribed; its file must not be left behind.
    pipeline_.abandonTake();
    unregisterSleepWakeObservers();
}

}  // namespace parlo
