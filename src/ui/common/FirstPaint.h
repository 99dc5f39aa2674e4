#pragma once

#include <QObject>

#include <functional>

// Work that the program's first picture does not need waits until it has been
// painted: after() runs it on the event loop right after the first paint of
// any window of the program, or once `latestMs` have passed without a paint
// (no window shown). Work whose context is gone by then is dropped. What
// waited runs in the order it came, one piece an event-loop turn.
namespace FirstPaint {

void after(QObject* context, std::function<void()> work, int latestMs = 1000);

// Runs work at a later turn of the event loop, after the timers that are due
// and what the window system sent. (A queued call made while queued calls are
// delivered is delivered in the same turn.) Dropped with its context.
void nextTurn(QObject* context, std::function<void()> work);

} // namespace FirstPaint
