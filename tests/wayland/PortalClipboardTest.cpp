// The Clipboard portal's client on a RemoteDesktop session, against the stand-in portal whose
// desktop clipboard hands data through real pipes: what another application copied is read and put
// back byte for byte around a paste, our text is served when an application pastes, and the route
// gives way where the desktop does not enable it or another application copies meanwhile.
#include "PortalClipboardPasteboard.h"
#include "PortalRemoteDesktop.h"

#include "StandInPortal.h"
#include "controller/TextInserter.h"
#include "fakes/FakePasteboard.h"
#include "support/QtSpin.h"

#include <QDBusMessage>
#include <QStringList>

namespace parlo {
namespace {

using test::spinUntil;
using Saved = TextInserter::SavedPasteboard::value_type;

std::string hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

class PortalClipboardTest : public test::StandInPortalTest {
protected:
    // A session that asks for the clipboard. The pasteboard is made before it starts, as the
    // desktop tells the selection it finds at Start only once.
    std::shared_ptr<PortalRemoteDesktop> session() {
        auto session = std::make_shared<PortalRemoteDesktop>(*connection, std::filesystem::path());
        session->wantClipboard();
        return session;
    }
    void start(PortalRemoteDesktop* session) {
        bool answered = false;
        session->start([&](PortalRemoteDesktop::State) { answered = true; });
        EXPECT_TRUE(spinUntil([&] { return answered; }));
        EXPECT_EQ(session->state(), PortalRemoteDesktop::State::ready);
    }
    // What the stand-in's other applications do.
    void drive(const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.parlo.test.StandIn"), method);
        call.setArguments(arguments);
        ASSERT_EQ(connection->call(call).type(), QDBusMessage::ReplyMessage) << method.toStdString();
    }
    void copy(const Saved& contents) {
        QStringList types, data;
        for (const auto& [type, bytes] : contents) {
            types << QString::fromStdString(type);
            data << QString::fromStdString(hex(bytes));
        }
        drive(QStringLiteral("Copy"), {types, data});
    }
    // Until the stand-in has told every change of owner it holds back (STANDIN_ECHO=late).
    void settle(bool late) {
        if (late) {
            EXPECT_TRUE(spinUntil([&] { return calls("Told").size() == calls("SetSelection").size(); }));
        }
    }
    // The bytes the focused application gets when it pastes `type`.
    std::string paste(const std::string& type) {
        const std::size_t before = calls("Pasted").size();
        drive(QStringLiteral("Paste"), {QString::fromStdString(type)});
        EXPECT_TRUE(spinUntil([&] { return calls("Pasted").size() > before; })) << type;
        const auto pasted = calls("Pasted");
        if (pasted.size() <= before) return {};
        return QByteArray::fromHex(QByteArray::fromStdString(pasted.back()["hex"].get<std::string>())).toStdString();
    }

    std::shared_ptr<test::FakePasteboard> fallback = std::make_shared<test::FakePasteboard>();
};

TEST_F(PortalClipboardTest, ThePreviousTypesAreReadOurTextServedAndTheOldSelectionPutBackByteForByte) {
    // Desktops announce a change of owner before they answer the call that made it, or after.
    for (const char* echo : {"STANDIN_ECHO=early", "STANDIN_ECHO=late"}) {
        SCOPED_TRACE(echo);
        const bool late = std::string(echo).ends_with("late");
        std::filesystem::remove(log);
        auto portal = startPortal({"STANDIN_CLIPBOARD=grant", echo});
        const Saved previous{{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
                             {"text/plain;charset=utf-8", "vorher: Grüße"},
                             {"application/x-parlo-empty", ""}};
        copy(previous);
        auto session = this->session();
        PortalClipboardPasteboard pasteboard(session, fallback);
        start(session.get());
        const auto order = calls();
        const auto requested = std::find_if(order.begin(), order.end(), [](auto& c) { return c["call"] == "RequestClipboard"; });
        ASSERT_NE(requested, order.end());
        EXPECT_EQ((*requested)["started"], false) << "the clipboard is asked for before Start";
        ASSERT_TRUE(session->clipboardEnabled());

        // What the inserter does around a paste.
        const auto saved = TextInserter::savePasteboard(pasteboard);
        EXPECT_EQ(saved, TextInserter::SavedPasteboard{previous});
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.setString("Straße, 10 €", TextInsertionPasteboard::stringType));
        const std::int64_t token = pasteboard.changeCount();
        settle(late);
        EXPECT_EQ(paste("text/plain;charset=utf-8"), "Straße, 10 €");
        EXPECT_EQ(paste("UTF8_STRING"), "Straße, 10 €");
        EXPECT_EQ(calls("SelectionWriteDone").back()["success"], true);
        EXPECT_EQ(pasteboard.changeCount(), token) << "the desktop's word on our own change is no change by another";
        EXPECT_TRUE(fallback->log.empty());

        TextInserter::restorePasteboard(pasteboard, saved);
        settle(late);
        EXPECT_EQ(calls("SetSelection").back()["mime_types"],
                  (std::vector<std::string>{"image/png", "text/plain;charset=utf-8", "application/x-parlo-empty"}));
        for (const auto& [type, bytes] : previous) EXPECT_EQ(paste(type), bytes) << type;

        // The next dictation over the restored selection, which is ours now: read from our own copy
        // without asking the desktop, and the end of that offer is no change by another either.
        const std::size_t reads = calls("SelectionRead").size();
        EXPECT_EQ(TextInserter::savePasteboard(pasteboard), saved);
        EXPECT_EQ(calls("SelectionRead").size(), reads);
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.setString("again", TextInsertionPasteboard::stringType));
        const std::int64_t second = pasteboard.changeCount();
        settle(late);
        EXPECT_EQ(paste("text/plain"), "again");
        EXPECT_EQ(pasteboard.changeCount(), second);
    }
}

TEST_F(PortalClipboardTest, AnotherApplicationCopyingMeanwhileIsAChangeAndItsContentsAreWhatIsRead) {
    auto portal = startPortal({"STANDIN_CLIPBOARD=grant"});
    auto session = this->session();
    PortalClipboardPasteboard pasteboard(session, fallback);
    start(session.get());
    ASSERT_TRUE(pasteboard.setString("dictated", TextInsertionPasteboard::stringType));
    const std::int64_t token = pasteboard.changeCount();

    const Saved theirs{{"text/html", "<b>theirs</b>"}};
    copy(theirs);
    // The restore is due only while the count is the one our write left.
    EXPECT_TRUE(spinUntil([&] { return pasteboard.changeCount() != token; }));
    EXPECT_EQ(TextInserter::savePasteboard(pasteboard), TextInserter::SavedPasteboard{theirs});
}

TEST_F(PortalClipboardTest, AClipboardTooLargeToReadWholeIsLeftWithItsOwner) {
    auto portal = startPortal({"STANDIN_CLIPBOARD=grant"});
    drive(QStringLiteral("CopyLarge"), {QStringLiteral("text/plain"), uint(PortalClipboardPasteboard::sizeLimit + 1)});
    auto session = this->session();
    PortalClipboardPasteboard pasteboard(session, fallback);
    start(session.get());
    EXPECT_FALSE(pasteboard.pasteboardItems().has_value());
    pasteboard.clearContents();
    EXPECT_FALSE(pasteboard.setString("dictated", TextInsertionPasteboard::stringType));
    EXPECT_TRUE(calls("SetSelection").empty());
}

TEST_F(PortalClipboardTest, WithoutTheClipboardEnabledByStartTheFallbackServes) {
    struct Case {
        const char* name;
        std::vector<std::string> portal;
        bool requested;
    };
    const Case cases[] = {
        {"a portal without the Clipboard interface", {}, false},
        {"Start does not enable it", {"STANDIN_CLIPBOARD=refuse"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        auto portal = startPortal(c.portal);
        auto session = this->session();
        start(session.get());
        EXPECT_EQ(calls("RequestClipboard").size(), c.requested ? 1u : 0u);
        EXPECT_FALSE(session->clipboardEnabled());
        auto served = std::make_shared<test::FakePasteboard>();
        PortalClipboardPasteboard pasteboard(session, served);
        EXPECT_FALSE(pasteboard.routed());
        EXPECT_TRUE(pasteboard.setString("dictated", TextInsertionPasteboard::stringType));
        EXPECT_EQ(served->string(), "dictated");
        EXPECT_EQ(pasteboard.changeCount(), served->changeCount());
        EXPECT_TRUE(calls("SetSelection").empty());
        // With nothing to fall back on, nothing claims to have the text.
        PortalClipboardPasteboard none(session, nullptr);
        EXPECT_FALSE(none.setString("dictated", TextInsertionPasteboard::stringType));
    }
}

}  // namespace
}  // namespace parlo
