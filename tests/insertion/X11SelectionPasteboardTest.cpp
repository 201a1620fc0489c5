// The X clipboard reached from a connection of its own, as an application whose windows are not
// X windows uses it (on a Wayland desktop, through XWayland): read whole, set, and restored byte for
// byte, large types in parts, against the private X server.
#include "ports/ChildProcess.h"
#include "x11/X11SelectionPasteboard.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace parlo {
namespace {

std::string otherApplicationReads(const char* type) {
    ChildProcess::Options options;
    options.timeLimit = std::chrono::seconds(10);
    const auto xclip = ChildProcess::run("xclip", {"-o", "-selection", "clipboard", "-t", type}, options);
    return xclip.timedOut ? "(no answer)" : xclip.standardOutput;
}

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

TEST(X11SelectionPasteboard, ReadsEveryTypeSetsTextAndRestoresTheOwnersContentsByteForByte) {
    PARLO_REQUIRE_TEST_ENV();
    auto owner = X11SelectionPasteboard::create();
    auto ours = X11SelectionPasteboard::create();
    ASSERT_TRUE(owner && ours);

    // Another application's clipboard: text, HTML and an image larger than one X request carries.
    PasteboardItem original;
    original.setData("before", "UTF8_STRING");
    original.setData("<b>before</b>", "text/html");
    std::string image(3u << 20, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 % 251);
    original.setData(image, "image/png");
    ASSERT_TRUE(owner->writeItems({original}));
    ASSERT_TRUE(eventually([&] { return ours->changeCount() > 0; })) << "another client's change is counted";

    const auto saved = ours->pasteboardItems();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, std::vector<PasteboardItem>{original});

    const auto before = ours->changeCount();
    ASSERT_TRUE(ours->setString("Grüße, ça va €", "text/plain"));
    EXPECT_GT(ours->changeCount(), before) << "our own change is counted before the call returns";
    EXPECT_EQ(otherApplicationReads("UTF8_STRING"), "Grüße, ça va €");
    EXPECT_EQ(otherApplicationReads("text/plain;charset=utf-8"), "Grüße, ça va €");

    TextInsertionPasteboard& pasteboard = *ours;
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItems(*saved));
    EXPECT_EQ(otherApplicationReads("image/png"), image) << "served in parts and whole";
    EXPECT_EQ(owner->pasteboardItems(), std::vector<PasteboardItem>{original});

    // Someone else taking the selection is seen, and what we held is no longer served as ours.
    const auto ourChange = ours->changeCount();
    ASSERT_TRUE(owner->setString("later", "text/plain"));
    EXPECT_TRUE(eventually([&] { return ours->changeCount() > ourChange; }));
    const auto now = ours->pasteboardItems();
    ASSERT_TRUE(now.has_value());
    ASSERT_EQ(now->size(), 1u);
    EXPECT_EQ(now->front().dataForType("UTF8_STRING"), "later");
}

}  // namespace
}  // namespace parlo
