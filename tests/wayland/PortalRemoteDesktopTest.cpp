// The RemoteDesktop portal's client against a stand-in portal on a bus of the test's own: the
// answers the desktops here cannot give (version 2's kept consent, a refused token, a session the
// desktop closes, a portal that restarts).
#include "PortalKeystrokeSender.h"
#include "PortalRemoteDesktop.h"
#include "PortalRequest.h"

#include "StandInPortal.h"
#include "support/QtSpin.h"
#include "support/QtTestMain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <fstream>
#include <sys/stat.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using State = PortalRemoteDesktop::State;
using test::spinUntil;

constexpr int controlL = 0xffe3, shiftL = 0xffe1, letterV = 0x76, insertKey = 0xff63;

class PortalRemoteDesktopTest : public test::StandInPortalTest {
protected:
    // The keys the desktop was sent, as (keysym, down).
    std::vector<std::pair<int, bool>> keys() const {
        std::vector<std::pair<int, bool>> sent;
        for (const auto& key : calls("Key")) sent.emplace_back(key["keysym"].get<int>(), key["down"].get<bool>());
        return sent;
    }
    // Builds a session bound to the token file, starts it and pumps events until the callback
    // reports a state. A wrong state or no answer fails the expectation, but the session is still
    // returned so the test's later checks run and report too.
    std::unique_ptr<PortalRemoteDesktop> started(State expected = State::ready) {
        auto session = std::make_unique<PortalRemoteDesktop>(*connection, tokenFile);
        std::optional<State> answered;
        session->start([&](State state) { answered = state; });
        EXPECT_TRUE(spinUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(answered, expected);
        return session;
    }
    // Drives the stand-in as the desktop and its user would.
    void standIn(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.parlo.test.StandIn"), method);
        call.setArguments(arguments);
        ASSERT_EQ(connection->call(call).type(), QDBusMessage::ReplyMessage) << method.toStdString();
    }
    // Reads only the first line of the token file. If the file is missing, getline fails and the
    // result stays an empty string.
    std::string token() const {
        std::ifstream in(tokenFile);
        std::string text;
        std::getline(in, text);
        return text;
    }

    // The same path is handed to every session through started(), which is why a token kept by one
    // session is seen by the next.
    fs::path tokenFile = home.path() / "remote-desktop-token";
};

TEST_F(PortalRemoteDesktopTest, Version2KeepsTheConsentWithASingleUseTokenReplacedAfterEveryStart) {
    auto portal = startPortal({"STANDIN_RD_VERSION=2"});
    {
        auto session = started();
        const auto select = calls("SelectDevices");
        ASSERT_EQ(select.size(), 1u);
        EXPECT_EQ(select[0]["options"]["types"], 1);
        EXPECT_EQ(select[0]["options"]["persist_mode"], 2);
        // No token file exists yet, so the first SelectDevices carries no restore_token and the
        // desktop has to ask.
        EXPECT_FALSE(select[0]["options"].contains("restore_token"));
        EXPECT_EQ(token(), "token-1");
        struct stat info {};
        ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
        // Only the owner may read or write the file, since its token restores the consent without
        // a dialog.
        EXPECT_EQ(info.st_mode & 0777, 0600);

        // The first key is a harmless one, so a desktop that makes the keyboard on its first key
        // drops nothing of the paste; the paste is the shortcut and nothing else.
        PortalKeystrokeSender sender(std::shared_ptr<PortalRemoteDesktop>(session.get(), [](auto*) {}));
        EXPECT_TRUE(sender.sendPasteShortcut(0, PasteShortcut::controlV));
        EXPECT_TRUE(sender.sendPasteShortcut(0, PasteShortcut::shiftInsert));
        // The harmless Shift press and release comes only before the first paste. So the two
        // shortcuts make 2 + 4 + 4 = 10 events: Shift, then Control+v, then Shift+Insert.
        const std::vector<std::pair<int, bool>> expected{
            {shiftL, true},   {shiftL, false},  {controlL, true}, {letterV, true},    {letterV, false},
            {controlL, false}, {shiftL, true},  {insertKey, true}, {insertKey, false}, {shiftL, false}};
        // The test waits for at least ten events and then compares them exactly, so any extra key
        // also fails.
        EXPECT_TRUE(spinUntil([&] { return keys().size() >= expected.size(); }));
        EXPECT_EQ(keys(), expected);
    }
    // The next run hands the kept token back, and keeps the new one it gets for it.
    auto again = started();
    const auto select = calls("SelectDevices");
    ASSERT_EQ(select.size(), 2u);
    EXPECT_EQ(select[1]["options"]["restore_token"], "token-1");
    EXPECT_EQ(token(), "token-2");
}

TEST_F(PortalRemoteDesktopTest, ARejectedTokenIsDroppedAndTheConsentAskedForOnceMore) {
    std::ofstream(tokenFile) << "revoked\n";
    auto portal = startPortal({"STANDIN_RD_VERSION=2"});
    auto session = started();
    const auto starts = calls("Start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["answer"], "token rejected");
    // A null token on the retry shows the rejected token was not sent a second time.
    EXPECT_TRUE(starts[1]["token"].is_null());
    EXPECT_EQ(token(), "token-1");
}

TEST_F(PortalRemoteDesktopTest, RefusalsLeaveNoSessionAndSendNoKeys) {
    struct Case {
        const char* name;
        std::vector<std::string> portal;  // empty: no portal on the bus
        State expected;
    };
    const Case cases[] = {
        {"the user declines", {"STANDIN_RD_VERSION=1", "STANDIN_START=decline"}, State::declined},
        {"the desktop refuses the keyboard", {"STANDIN_RD_VERSION=2", "STANDIN_START=refuse"}, State::unavailable},
        {"no portal", {}, State::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        auto portal = c.portal.empty() ? nullptr : startPortal(c.portal);
        auto session = started(c.expected);
        PortalKeystrokeSender sender(std::shared_ptr<PortalRemoteDesktop>(session.get(), [](auto*) {}));
        EXPECT_FALSE(sender.sendPasteShortcut(0, PasteShortcut::controlV));
        EXPECT_TRUE(keys().empty());
        // None of the refusals writes a token, so the next run still asks.
        EXPECT_FALSE(fs::exists(tokenFile));
    }
}

TEST_F(PortalRemoteDesktopTest, Version1AsksEveryRunAndKeepsNoToken) {
    auto portal = startPortal({"STANDIN_RD_VERSION=1"});
    auto session = started();
    const auto select = calls("SelectDevices");
    ASSERT_EQ(select.size(), 1u);
    // Version 1 is sent no persist option, and no token file appears.
    EXPECT_FALSE(select[0]["options"].contains("persist_mode"));
    EXPECT_FALSE(fs::exists(tokenFile));
}

TEST_F(PortalRemoteDesktopTest, ASessionTheDesktopClosesOrAPortalThatRestartsIsMadeAgainForTheNextPaste) {
    auto portal = startPortal({"STANDIN_RD_VERSION=2"});
    auto session = started();
    PortalKeystrokeSender sender(std::shared_ptr<PortalRemoteDesktop>(session.get(), [](auto*) {}));

    QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                        QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.parlo.test.StandIn"),
                                                        QStringLiteral("CloseSessions"));
    ASSERT_EQ(connection->call(close).type(), QDBusMessage::ReplyMessage);
    // After the desktop closes the session, the client makes a second CreateSession on its own and
    // returns to ready.
    EXPECT_TRUE(spinUntil([&] { return calls("CreateSession").size() == 2 && session->state() == State::ready; }));
    EXPECT_EQ(calls("SelectDevices").back()["options"]["restore_token"], "token-1") << "no dialog the second time";

    portal.reset();  // the portal leaves the bus
    EXPECT_TRUE(spinUntil([&] { return session->state() != State::ready; }));
    portal = startPortal({"STANDIN_RD_VERSION=2", "STANDIN_TOKENS=token-2"});
    EXPECT_TRUE(spinUntil([&] { return session->state() == State::ready; }));

    EXPECT_TRUE(sender.sendPasteShortcut(0, PasteShortcut::controlV));
    const std::vector<std::pair<int, bool>> paste{{controlL, true}, {letterV, true}, {letterV, false}, {controlL, false}};
    EXPECT_TRUE(spinUntil([&] {
        const auto sent = keys();
        // Only the last four events are compared, since the new session may send its harmless key
        // first. The size check comes first, so end() - 4 stays in range.
        return sent.size() >= paste.size() && std::vector(sent.end() - 4, sent.end()) == paste;
    })) << "the new session presses the shortcut, last";
}

// The user takes the consent back after setup: the desktop closes the session and the new Start is
// declined. No paste key is sent and no paste asks again by itself; asked again (the menu's "Allow
// Paste Keys…") and allowed, the keys come back.
TEST_F(PortalRemoteDesktopTest, AConsentTakenBackStaysDeclinedUntilAskedAgain) {
    for (const char* version : {"STANDIN_RD_VERSION=1", "STANDIN_RD_VERSION=2"}) {
        SCOPED_TRACE(version);
        fs::remove(log);
        // The token file is removed so that version 2 also begins with a dialog in every round.
        fs::remove(tokenFile);
        auto portal = startPortal({version});
        auto session = started();
        std::vector<State> seen;
        // The handler is set after the first start, so it sees only what follows the close. The
        // session drops to idle, restarts on its own and is declined.
        session->setStateChanged([&](State state) { seen.push_back(state); });
        PortalKeystrokeSender sender(std::shared_ptr<PortalRemoteDesktop>(session.get(), [](auto*) {}));

        standIn(QStringLiteral("SetStartAnswer"), {QStringLiteral("decline")});
        standIn(QStringLiteral("CloseSessions"));
        EXPECT_TRUE(spinUntil([&] { return session->state() == State::declined; }));
        EXPECT_EQ(seen, (std::vector<State>{State::idle, State::starting, State::declined}));
        const auto keysBefore = keys().size();
        EXPECT_FALSE(sender.sendPasteShortcut(0, PasteShortcut::controlV));
        // Events are pumped for 300 ms so that a late Start would show in the log. The two
        // expected Starts are the first one and the automatic one after the close.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(calls("Start").size(), 2u) << "a paste does not bring the dialog back";
        EXPECT_EQ(keys().size(), keysBefore);

        standIn(QStringLiteral("SetStartAnswer"), {QStringLiteral("grant")});
        std::optional<State> answered;
        // An explicit start is what asks again, and with the grant answer set it comes back ready.
        session->start([&](State state) { answered = state; });
        EXPECT_TRUE(spinUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(answered, State::ready);
        EXPECT_EQ(seen.back(), State::ready);
        EXPECT_TRUE(sender.sendPasteShortcut(0, PasteShortcut::controlV));
        const std::vector<std::pair<int, bool>> paste{
            {controlL, true}, {letterV, true}, {letterV, false}, {controlL, false}};
        EXPECT_TRUE(spinUntil([&] {
            const auto sent = keys();
            return sent.size() >= paste.size() && std::vector(sent.end() - 4, sent.end()) == paste;
        }));
    }
}

TEST_F(PortalRemoteDesktopTest, ARequestIsAnsweredOnceAndAPortalThatLeavesBeforeAnsweringCountsAsUnavailable) {
    auto portal = startPortal({"STANDIN_DELAY_MS=600000"});
    std::vector<uint> answers;
    PortalRequest::call(*connection, QLatin1String(PortalRemoteDesktop::interfaceName), QStringLiteral("CreateSession"),
                        {QVariantMap{{QStringLiteral("session_handle_token"), QStringLiteral("s1")}}},
                        [&](uint response, const QVariantMap&) { answers.push_back(response); });
    EXPECT_TRUE(spinUntil([&] { return calls("CreateSession").size() == 1; }));
    EXPECT_TRUE(answers.empty()) << "the portal has not answered yet";
    // The portal leaves before answering, so the request must report unavailable by itself.
    portal.reset();
    EXPECT_TRUE(spinUntil([&] { return !answers.empty(); }));
    // Events are pumped for another 300 ms so a second callback would be caught. Exactly one
    // answer must arrive.
    QElapsedTimer settle;  // no second answer comes
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(answers, std::vector<uint>{PortalRequest::unavailable});
}

}  // namespace
}  // namespace parlo
