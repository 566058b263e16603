// The controls' own rules, before any window exists (the window driver covers them with
// windows): change events, the progress bar's range, the timer's conditions.
#include <gtest/gtest.h>

#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Timer.h"

namespace ui {
namespace {

// Setting the same text a second time fires no change, so the count stays at 1. An empty string
// and a single space each differ from the text before them, so they add two changes and the count
// reaches 3. The sender passed to the handler is the edit itself.
TEST(Edit, RunsOnChangeForEveryRealChangeAndNeverForTheSameText) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    int changes = 0;
    edit->SetOnChange([&](rtl::TObject* sender) {
        EXPECT_EQ(sender, edit);
        ++changes;
    });
    edit->SetText(u"C:\\Ziel");
    edit->SetText(u"C:\\Ziel");
    EXPECT_EQ(changes, 1);
    edit->SetText(u"");
    edit->SetText(u" ");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(edit->Text(), u" ");
}

// A rejected maximum raises EInvalidOperation and leaves the range as it was. Max stays at 100.
TEST(ProgressBar, RejectsAMaximumBelowTheMinimumAndHoldsThePositionInRange) {
    TForm form(nullptr);
    auto* bar = new TProgressBar(&form);
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 100);
    try {
        bar->SetMax(-1);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), u"Eigenschaft TProgressBar außerhalb des zulässigen Bereichs");
    }
    EXPECT_EQ(bar->Max(), 100);

    // Maximum first, then the position: each file's progress from empty to full.
    bar->SetMax(0);
    // A maximum of 0 still takes position 0, which an empty file needs.
    bar->SetPosition(0);
    EXPECT_EQ(bar->Position(), 0);
    bar->SetMax(2048);
    bar->SetPosition(1024);
    EXPECT_EQ(bar->Position(), 1024);
    // A position beyond the maximum is held at the maximum: 5000 becomes 2048.
    bar->SetPosition(5000);
    EXPECT_EQ(bar->Position(), 2048);
    bar->SetMax(10);  // a smaller maximum pulls the position along
    EXPECT_EQ(bar->Position(), 10);
}

// Click calls the handler directly, whether the button is visible and enabled or not. ClassName
// reports the derived TBitBtn, not its base.
TEST(Button, ClickRunsOnClickFromCodeWhateverTheButtonLooksLike) {
    TForm form(nullptr);
    auto* button = new TBitBtn(&form);
    button->SetVisible(false);
    button->SetEnabled(false);
    int clicks = 0;
    button->SetOnClick([&](rtl::TObject*) { ++clicks; });
    button->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->ClassName(), u"TBitBtn");
}

// Running needs three things at once: the timer is enabled, the interval is above zero and a
// handler is set. Setting only an interval of 3000 is not enough, as for Timer1 in the main
// window.
TEST(Timer, RunsOnlyWhenEnabledWithAnIntervalAndAHandler) {
    TForm form(nullptr);
    auto* timer = new TTimer(&form);
    timer->SetInterval(3000);
    EXPECT_FALSE(timer->Running()) << "no handler";
    timer->SetOnTimer([](rtl::TObject*) {});
    EXPECT_TRUE(timer->Running());
    timer->SetEnabled(false);
    EXPECT_FALSE(timer->Running());
    timer->SetEnabled(true);
    timer->SetInterval(0);
    EXPECT_FALSE(timer->Running());
}

// Controls made with the form as owner join its list in creation order. The button's tab order is
// 1 because the label before it took 0.
TEST(Form, DestroysItsControlsAndTheyLeaveItsList) {
    TForm form(nullptr);
    auto* first = new TLabel(&form);
    auto* second = new TButton(&form);
    EXPECT_EQ(form.Controls().size(), 2u);
    EXPECT_EQ(first->TabStop(), false);
    EXPECT_EQ(second->TabOrder(), 1);
    // Deleting a control takes it out of its owner's list. The form then holds only the button.
    delete first;
    ASSERT_EQ(form.Controls().size(), 1u);
    EXPECT_EQ(form.Controls()[0], second);
}

}  // namespace
}  // namespace ui
