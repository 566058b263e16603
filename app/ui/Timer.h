#pragma once
// TTimer: runs OnTimer every Interval milliseconds on the main thread, through the message
// loop. A system timer exists only while the timer is enabled, has an interval above zero and
// a handler; without a handler nothing runs and nothing is set up.

#include <windows.h>

#include "rtl/Component.h"
#include "ui/Controls.h"

namespace ui {

class TTimer : public rtl::TComponent {
  public:
    explicit TTimer(rtl::TComponent* AOwner);
    ~TTimer() override;

    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned Interval);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Enabled);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent Event);

    // Whether a system timer is running for it now.
    bool Running() const { return FTimerId != 0; }

  private:
    void update();
    static void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD);

    unsigned FInterval = 1000;
    bool FEnabled = true;
    TNotifyEvent FOnTimer;
    UINT_PTR FTimerId = 0;
};

}  // namespace ui
