#include "menubar/PanelAppearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace parlo {
namespace {

using Colour = PanelAppearance::Colour;
using Scheme = PanelAppearance::Scheme;

constexpr Colour black{0, 0, 0}, white{255, 255, 255}, nearBlackPanel{30, 30, 30}, lightPanel{230, 230, 230};

TEST(PanelAppearance, TheTrayColourWinsThenTheSchemeThenTheToolkitText) {
    struct Case {
        const char* what;
        std::optional<Colour> tray;
        Scheme scheme;
        Colour text;
        Colour panel;  // what the icon must stand out from
    };
    const Case cases[] = {
        {"tray names a light foreground", Colour{250, 240, 230}, Scheme::light, black, nearBlackPanel},
        {"tray names a dark foreground", Colour{10, 10, 40}, Scheme::dark, white, lightPanel},
        {"dark scheme, dark toolkit text", std::nullopt, Scheme::dark, black, nearBlackPanel},
        {"dark scheme, light toolkit text", std::nullopt, Scheme::dark, white, nearBlackPanel},
        {"light scheme, light toolkit text", std::nullopt, Scheme::light, white, lightPanel},
        {"light scheme, dark toolkit text", std::nullopt, Scheme::light, black, lightPanel},
        {"no preference: the toolkit's text", std::nullopt, Scheme::noPreference, black, lightPanel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Colour icon = PanelAppearance{c.tray, c.scheme, c.text}.iconColour();
        if (c.tray) EXPECT_EQ(icon, *c.tray);
        EXPECT_GE(PanelAppearance::contrast(icon, c.panel), 4.5);
    }
    // A themed toolkit palette already made for the scheme is kept as it is.
    EXPECT_EQ((PanelAppearance{std::nullopt, Scheme::dark, Colour{200, 220, 255}}.iconColour()), (Colour{200, 220, 255}));
}

// Without the tray's own colours the panel may be any colour: the fill or its outline stands out
// from every grey and from the two panels of the faults seen (near-black with no hints at all, light
// beside a dark preference).
TEST(PanelAppearance, WithoutTheTrayColoursFillOrOutlineStandsOutFromAnyPanel) {
    const Colour texts[] = {black, white, {128, 128, 128}, {200, 220, 255}, {90, 60, 30}};
    const Scheme schemes[] = {Scheme::noPreference, Scheme::dark, Scheme::light};
    std::vector<Colour> panels = {{31, 31, 31}, {239, 239, 239}, {60, 90, 160}, {230, 120, 40}};
    for (int grey = 0; grey <= 255; grey += 5) panels.push_back({grey, grey, grey});
    for (const Colour& text : texts)
        for (Scheme scheme : schemes) {
            const PanelAppearance appearance{std::nullopt, scheme, text};
            const Colour fill = appearance.iconColour();
            const std::optional<Colour> outline = appearance.outlineColour();
            ASSERT_TRUE(outline);
            for (const Colour& panel : panels)
                EXPECT_GE(std::max(PanelAppearance::contrast(fill, panel), PanelAppearance::contrast(*outline, panel)), 3)
                    << "text " << text.red << "," << text.green << "," << text.blue << " scheme " << int(scheme)
                    << " panel " << panel.red << "," << panel.green << "," << panel.blue;
        }
    // The tray's own colour is what the panel is drawn for: no outline then.
    EXPECT_FALSE((PanelAppearance{Colour{238, 238, 236}, Scheme::light, black}.outlineColour()));
}

TEST(PanelAppearance, ContrastRunsFromOneToTwentyOne) {
    EXPECT_DOUBLE_EQ(PanelAppearance::contrast(black, black), 1.0);
    EXPECT_NEAR(PanelAppearance::contrast(black, white), 21.0, 1e-9);
    EXPECT_NEAR(PanelAppearance::contrast(white, black), 21.0, 1e-9);
    // The fault this mends: the black icon on a near-black panel.
    EXPECT_NEAR(PanelAppearance::contrast(black, Colour{31, 31, 31}), 1.27, 0.01);
}

}  // namespace
}  // namespace parlo
