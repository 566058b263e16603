/*
 * Tests the shell error messages. Interface and registry errors have fixed texts; a COM error uses
 * the system's text for its HRESULT, trimmed at the end, or a hex fallback when the system has no
 * text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <type_traits>

#include "shell/ShellErrors.h"
#include "platform/SystemError.h"

namespace shell {
namespace {

static_assert(std::is_base_of_v<rtl::Exception, EComError>);
static_assert(std::is_base_of_v<rtl::Exception, EInterfaceNotSupported>);
static_assert(std::is_base_of_v<rtl::Exception, ERegistryError>);

// Repeats the trimming rule so the test can judge comErrorText's result on its own terms.
bool isTrailingJunk(char16_t c) {
    return c <= u' ' || c == u'.';
}

TEST(ShellErrors, MessagesUseTheSystemsTexts) {
    EXPECT_EQ(EInterfaceNotSupported().Message(), u"Interface nicht unterst\u00fctzt");
    EXPECT_EQ(ERegistryError::InvalidDataType(u"Start Menu").Message(),
              u"Ung\u00fcltiger Datentyp f\u00fcr 'Start Menu'");
    EXPECT_EQ(ERegistryError::DataReadFailed(u"Quick Launch").Message(),
              u"Fehler beim Holen der Daten f\u00fcr 'Quick Launch'");

    // A code with no system text is expected here, so the message takes the OLE-Fehler form.
    const auto code = static_cast<std::int32_t>(0x8004BEEF);
    const EComError error(code, u"{00021401-0000-0000-C000-000000000046}");
    EXPECT_EQ(error.Message(),
              u"OLE-Fehler 8004beef, ClassID: {00021401-0000-0000-C000-000000000046}");
    EXPECT_EQ(error.ErrorCode(), code);
}

// "%.8x" pads to eight digits, so 0xBEEF shows as 0000beef.
TEST(ShellErrors, CodeWithoutSystemTextIsShownInHex) {
    const struct {
        std::uint32_t code;
        String text;
    } cases[] = {
        {0x8004BEEF, u"OLE-Fehler 8004beef"},
        {0x0000BEEF, u"OLE-Fehler 0000beef"},  // at least eight digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(comErrorText(static_cast<std::int32_t>(c.code)), c.text);
    }
}

// The system's own wording differs by language and version; what is checked is that the text
// is the system's, cut only by its trailing blanks, control characters and full stops.
TEST(ShellErrors, SystemTextLosesItsTrailingBlanksControlsAndFullStops) {
    int withText = 0;
    for (const HRESULT code :
         {E_INVALIDARG, E_OUTOFMEMORY, E_NOINTERFACE, CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG}) {
        SCOPED_TRACE(code);
        const String system = platform::systemErrorText(static_cast<std::uint32_t>(code));
        // Codes without a system text are skipped; withText and the final check make sure at least
        // one code was compared.
        if (system.empty()) continue;
        ++withText;
        const String text = comErrorText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_FALSE(isTrailingJunk(text.back())) << rtl::toUtf8(text);
        // The trimmed text must be a prefix of the system's text, with only junk characters after
        // it.
        ASSERT_EQ(system.substr(0, text.size()), text);
        for (const char16_t c : system.substr(text.size()))
            EXPECT_TRUE(isTrailingJunk(c));
    }
    EXPECT_GT(withText, 0) << "the system knows none of these codes";
}

}  // namespace
}  // namespace shell
