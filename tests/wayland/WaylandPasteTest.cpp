// The Wayland paste route against a real compositor (headless sway): the data-control clipboard
// read and restored byte for byte, a selection too large to restore left with its owner, and the
// virtual keyboard's Control+V reaching a Qt line edit running on Wayland.
#include "ports/ChildProcess.h"
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandKeystrokeSender.h"
#include "wayland/WaylandSession.h"

#include "support/DesktopPump.h"
#include "support/HeadlessSway.h"
#include "support/QtTestMain.h"
#include "support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace parlo {

// Readable items in failures: each type with its size and first bytes.
inline void PrintTo(const PasteboardItem& item, std::ostream* out) {
    *out << "{";
    for (const std::string& type : item.types()) {
        const auto bytes = item.dataForType(type);
        *out << " " << type << ":" << (bytes ? std::to_string(bytes->size()) + " bytes " +
                                                   testing::PrintToString(bytes->substr(0, 16))
                                             : std::string("none"));
    }
    *out << " }";
}

namespace {

using Selection = WaylandDataControlPasteboard::Selection;
using test::pumpUntil;

// Every byte value, NULs included, as an image's data would carry them.
std::string binaryBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

PasteboardItem item(const std::vector<std::pair<std::string, std::string>>& contents) {
    PasteboardItem made;
    for (const auto& [type, bytes] : contents) made.setData(bytes, type);
    return made;
}

class WaylandPaste : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_HEADLESS_SWAY();
        sway = std::make_unique<test::HeadlessSway>();
        ASSERT_FALSE(sway->socket().empty()) << "sway did not start";
        parlo = WaylandSession::connect(sway->socket());
        other = WaylandSession::connect(sway->socket());
        ASSERT_TRUE(parlo && other);
        ASSERT_NE(parlo->dataControl(), nullptr) << "sway offers data control";
    }

    // What a third client reads from the selection now.
    std::optional<std::vector<PasteboardItem>> readByAnotherClient(Selection selection = Selection::clipboard) {
        auto reader = WaylandDataControlPasteboard::create(WaylandSession::connect(sway->socket()), selection);
        return reader ? reader->pasteboardItems() : std::nullopt;
    }

    std::unique_ptr<test::HeadlessSway> sway;
    std::shared_ptr<WaylandSession> parlo;
    std::shared_ptr<WaylandSession> other;
};

TEST_F(WaylandPaste, EveryTypeIsSavedAndRestoredByteForByteAndServedAfterwards) {
    for (const Selection selection : {Selection::clipboard, Selection::primary}) {
        auto owner = WaylandDataControlPasteboard::create(other, selection);
        auto ours = WaylandDataControlPasteboard::create(parlo, selection);
        ASSERT_TRUE(owner && ours);
        const PasteboardItem original = item({{"text/plain;charset=utf-8", "before ✓"},
                                              {"image/png", binaryBytes(300000)},
                                              {"application/x-empty", ""}});
        ASSERT_TRUE(owner->writeItems({original}));
        ASSERT_TRUE(pumpUntil([&] { return ours->pasteboardItems() == std::vector<PasteboardItem>{original}; }))
            << "all three types read as they were offered";
        const auto saved = ours->pasteboardItems();

        ASSERT_TRUE(ours->setString("Hello wayland", "text/plain"));
        const auto dictated = readByAnotherClient(selection);
        ASSERT_TRUE(dictated && dictated->size() == 1);
        EXPECT_EQ(dictated->front().types(),
                  (std::vector<std::string>{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING",
                                            "x-kde-passwordManagerHint"}));
        EXPECT_EQ(dictated->front().dataForType("UTF8_STRING"), "Hello wayland");

        const auto token = ours->changeCount();
        ours->clearContents();
        ASSERT_TRUE(ours->writeItems(*saved));
        EXPECT_GT(ours->changeCount(), token);
        // Ours now: still served when read later, by a client that was not there before.
        test::pumpFor(300);
        EXPECT_EQ(readByAnotherClient(selection), std::vector<PasteboardItem>{original}) << "selection " << int(selection);
    }
}

TEST_F(WaylandPaste, ASelectionTooLargeToRestoreIsLeftWithItsOwner) {
    auto owner = WaylandDataControlPasteboard::create(other);
    auto ours = WaylandDataControlPasteboard::create(parlo);
    const PasteboardItem image = item({{"image/png", binaryBytes(50u << 20)}, {"text/plain", "caption"}});
    ASSERT_TRUE(owner->writeItems({image}));
    ASSERT_TRUE(pumpUntil([&] { return ours->changeCount() >= 2; }));

    EXPECT_EQ(ours->pasteboardItems(), std::nullopt) << "past the limit nothing is saved";
    ours->clearContents();
    EXPECT_FALSE(ours->setString("Hello wayland", "text/plain")) << "and nothing is taken from the owner";
    // Read with the compositor's own clipboard tool: past our limit, but still the owner's.
    const auto paste = [&](const char* type) {
        ChildProcess::Options options;
        options.environment.emplace();
        for (char** variable = environ; *variable; ++variable)
            if (!std::string_view(*variable).starts_with("WAYLAND_DISPLAY=")) options.environment->emplace_back(*variable);
        options.environment->push_back("WAYLAND_DISPLAY=" + sway->socket().string());
        options.timeLimit = std::chrono::seconds(20);
        const auto tool = ChildProcess::run("wl-paste", {"--no-newline", "--type", type}, options);
        EXPECT_FALSE(tool.timedOut) << type;
        return tool.standardOutput;
    };
    EXPECT_EQ(paste("text/plain"), "caption");
    EXPECT_EQ(paste("image/png"), *image.dataForType("image/png"));
}

TEST_F(WaylandPaste, VirtualKeyboardPastesIntoAQtFieldOnWayland) {
    auto ours = WaylandDataControlPasteboard::create(parlo);
    // Made first, as at the application's start: the seat has no keyboard before it.
    auto keys = WaylandKeystrokeSender::create(parlo);
    ASSERT_TRUE(ours && keys);
    QProcessEnvironment wayland;
    wayland.insert("QT_QPA_PLATFORM", "wayland");
    wayland.insert("WAYLAND_DISPLAY", QString::fromStdString(sway->socket().string()));
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW, {}, wayland);
    ASSERT_TRUE(window.started());
    // The window is active once the seat's keyboard (ours) has entered it.
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000));

    ASSERT_TRUE(ours->setString("Grüße from Wayland", "text/plain"));
    ASSERT_TRUE(keys->sendPasteShortcut(9, PasteShortcut::controlV));
    EXPECT_TRUE(pumpUntil([&] { return !window.field().isEmpty(); }, 5000));
    test::pumpFor(300);
    EXPECT_EQ(window.field(), QString::fromUtf8("Grüße from Wayland")) << "pasted once, not typed";
    EXPECT_EQ(window.request("lastkey"), "key:ctrl+V");
}

}  // namespace
}  // namespace parlo
