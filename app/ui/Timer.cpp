/*
 * Ties each TTimer to a windowless thread timer and sends that timer's ticks back to the object.
 * Every setter stores its value and then calls update, which kills any running timer and starts a
 * new one only when the timer is enabled, has an interval above zero and has a handler. A shared
 * map from system ID to object lets the static callback find the object.
 */
#include "ui/Timer.h"

#include <unordered_map>

#include "ui/Forms.h"

namespace ui {

namespace {
// The running timers by their system ID; the thread's timer procedure finds them here.
std::unordered_map<UINT_PTR, TTimer*>& runningTimers() {
    static std::unordered_map<UINT_PTR, TTimer*> timers;
    return timers;
}
}  // namespace

TTimer::TTimer(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

TTimer::~TTimer() {
    // With FEnabled cleared, update only kills the timer and erases the map entry, so a later tick
    // finds no entry for this object.
    FEnabled = false;
    update();
}

void TTimer::SetInterval(unsigned Interval) {
    FInterval = Interval;
    update();
}

void TTimer::SetEnabled(bool Enabled) {
    FEnabled = Enabled;
    update();
}

void TTimer::SetOnTimer(TNotifyEvent Event) {
    FOnTimer = std::move(Event);
    update();
}

void TTimer::update() {
    // Killing first means that changing the interval restarts the count from zero.
    if (FTimerId) {
        KillTimer(nullptr, FTimerId);
        runningTimers().erase(FTimerId);
        FTimerId = 0;
    }
    if (!FEnabled || FInterval == 0 || !FOnTimer) return;
    FTimerId = SetTimer(nullptr, 0, FInterval, timerProc);
    if (!FTimerId) throw EInvalidOperation(u"Nicht genügend Timer verfügbar");
    runningTimers()[FTimerId] = this;
}

void CALLBACK TTimer::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    const auto found = runningTimers().find(id);
    // A tick already queued before KillTimer carries an ID that has been erased, so it is dropped.
    if (found == runningTimers().end()) return;
    TTimer* timer = found->second;
    detail::guarded(timer, [&] {
        if (timer->FOnTimer) timer->FOnTimer(timer);
    });
}

}  // namespace ui
