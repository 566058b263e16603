/*
 * Checks the style parser and the style manager against the style text linked into this test
 * program as a resource. Most tests take that shipped text with shippedStyle and change one spot
 * with replaced, so each case differs from a known good style by exactly that change. The parser
 * tests cover the values read, the layout the parser tolerates, and the error text with its line
 * number. The last test drives the manager's lookup by name and its reload of a style in place,
 * and expects no style to be active when it starts.
 */
#include "ui/StyleData.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/StyleManager.h"

namespace ui {
namespace {

// The shipped style, linked into this test program as the same resource setup.exe carries.
std::string shippedStyle() {
    // A null module handle searches the running test program itself, where the resource of type
    // UISTYLE is linked.
    const HRSRC info = FindResourceW(nullptr, L"LAVENDERCLASSICO", L"UISTYLE");
    // A missing resource gives an empty text, which the tests stop on with
    // ASSERT_FALSE(text.empty()).
    if (!info) return {};
    const HGLOBAL block = LoadResource(nullptr, info);
    // Resource data has no terminating zero, so the length comes from SizeofResource.
    return {static_cast<const char*>(LockResource(block)), SizeofResource(nullptr, info)};
}

// Replaces only the first occurrence. When `from` is absent, the test is marked failed but goes on
// with the text unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "fixture text not found: " << from;
    else
        text.replace(at, from.size(), to);
    return text;
}

TEST(ParseStyle, ReadsTheShippedStyleWithItsColoursAsWindowsKeepsThem) {
    const std::string text = shippedStyle();
    ASSERT_FALSE(text.empty());
    const TStyle style = parseStyle(text);
    EXPECT_EQ(style.Name, u"Lavender Classico");
    EXPECT_EQ(style.Form.Color, rgbColor(0xEC, 0xE8, 0xF5));
    EXPECT_EQ(style.Form.Color, 0x00F5E8ECu);  // COLORREF order: blue, green, red
    EXPECT_EQ(style.Button.Radius, 3);
    EXPECT_EQ(style.CheckBox.BoxSize, 13);
    EXPECT_EQ(style.ProgressBar.BarEdge, rgbColor(0x64, 0x4C, 0xA9));
}

TEST(ParseStyle, AcceptsLineEndingsByteOrderMarkCommentsAndBlanks) {
    const std::string text = shippedStyle();
    std::string windows;
    for (char c : text) {
        // Puts a carriage return before every line feed, which turns the text into Windows line
        // endings.
        if (c == '\n') windows += '\r';
        windows += c;
    }
    const std::string spaced = replaced(text, "radius = 3", "  radius=3   # four corners");
    // EF BB BF is the UTF-8 byte order mark. With it and CRLF endings, the parse must give the
    // same form text as the plain file.
    EXPECT_EQ(parseStyle("\xEF\xBB\xBF" + windows).Form.Text, parseStyle(text).Form.Text);
    // Tabs and spaces around the key and the equals sign must not change the number read.
    EXPECT_EQ(parseStyle(replaced(text, "radius = 3", "\t radius\t=  3 ")).Button.Radius, 3);
    // A "#" after a value is not a comment: the value is then no number.
    EXPECT_THROW(parseStyle(spaced), EStyleError);
}

TEST(ParseStyle, RejectsFaultyDataNamingLineAndFault) {
    const std::string good = shippedStyle();
    struct Case {
        const char* what;
        std::string text;
        const char16_t* message;
    };
    // Each case changes the good text or appends a second [form] section, so a key set there again
    // counts as repeated. The expected message only has to appear somewhere in the error text.
    const Case cases[] = {
        {"unknown key", good + "[form]\nshadow = #000000\n",
         u"unbekannter Schlüssel 'form.shadow'"},
        {"repeated key", good + "[form]\ncolor = #000000\n", u"doppelter Schlüssel 'form.color'"},
        {"short colour", replaced(good, "color = #ECE8F5", "color = #ECE8F"),
         u"ungültige Farbe '#ECE8F'"},
        {"colour without #", replaced(good, "color = #ECE8F5", "color = ECE8F5"),
         u"ungültige Farbe"},
        {"colour not hex", replaced(good, "color = #ECE8F5", "color = #ECE8G5"),
         u"ungültige Farbe"},
        {"no equals sign", replaced(good, "radius = 3", "radius 3"), u"\"=\" fehlt in 'radius 3'"},
        {"not a number", replaced(good, "radius = 3", "radius = 3px"), u"ungültige Zahl '3px'"},
        {"number too big", replaced(good, "radius = 3", "radius = 40"),
         u"Zahl außerhalb des Bereichs '40'"},
        {"box too small", replaced(good, "box-size = 13", "box-size = 2"),
         u"Zahl außerhalb des Bereichs"},
        {"missing key", replaced(good, "check = #553F96\n", ""),
         u"Stildaten: Schlüssel 'checkbox.check' fehlt"},
        {"open section", replaced(good, "[edit]", "[edit"), u"ungültiger Abschnitt '[edit'"},
        {"empty name", replaced(good, "name = Lavender Classico", "name ="),
         u"leerer Wert für 'name'"},
        {"nothing at all", "", u"Schlüssel 'name' fehlt"},
    };
    for (const Case& c : cases) {
        try {
            parseStyle(c.text);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EStyleError& e) {
            // A match anywhere in the message is enough, so the line-number prefix is not spelled
            // out for each case.
            EXPECT_NE(e.Message().find(c.message), String::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(ParseStyle, NamesTheLineOfTheFault) {
    try {
        parseStyle("name = X\n\n# comment\n[form]\ncolour = #FFFFFF\n");
        FAIL() << "no error";
    } catch (const EStyleError& e) {
        EXPECT_EQ(e.Message(), u"Stildaten, Zeile 5: unbekannter Schlüssel 'form.colour'");
    }
}

TEST(StyleManager, FindsTheResourceStyleInAnyCaseAndRefusesUnknownNames) {
    // An unknown name returns false and activates nothing.
    EXPECT_FALSE(TStyleManager::TrySetStyle(u"Lavender Moderno", false));
    EXPECT_EQ(TStyleManager::ActiveStyle(), nullptr);

    // Lookup ignores case. The mixed spelling finds the resource style, whose stored name keeps
    // its own spelling.
    ASSERT_TRUE(TStyleManager::TrySetStyle(u"lavender CLASSICO", false));
    const TStyle* active = TStyleManager::ActiveStyle();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->Name, u"Lavender Classico");

    // Once loaded it is found among the loaded styles; an unknown name leaves it in force.
    EXPECT_TRUE(TStyleManager::TrySetStyle(u"Lavender Classico", false));
    // A prefix of a known name does not match.
    EXPECT_FALSE(TStyleManager::TrySetStyle(u"Lavender", false));
    EXPECT_EQ(TStyleManager::ActiveStyle(), active);

    // Loading a style of the same name again replaces it in place.
    const TStyle& again =
        TStyleManager::LoadFromData(replaced(shippedStyle(), "color = #ECE8F5", "color = #010203"));
    // The addresses are equal because reloading overwrites the stored style, so a pointer taken
    // earlier sees the new colour.
    EXPECT_EQ(&again, active);
    EXPECT_EQ(active->Form.Color, rgbColor(1, 2, 3));
}

}  // namespace
}  // namespace ui
