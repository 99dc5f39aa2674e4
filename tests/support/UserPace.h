#pragma once

#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "ui/control/WindowCtrl.h"

#include "Patience.h"

#include <QPushButton>
#include <QtTest>

// The user's pace. The program carries out a start or stop only from a user
// who has had a reaction time (DaemonWatch::ReactionTime) to see what the
// toggle offers, since it last changed and since the request before: a test
// that acts as a user lets that time pass on the service's clock, not on its
// own.
namespace userpace {

// The service's clock that much further on (each call adds to it).
inline void later(DaemonService& service, qint64 milliseconds = DaemonWatch::ReactionTime)
{
    service.Clock = [earlier = service.Clock, milliseconds] { return earlier() + milliseconds; };
}

// The main window's button offers what the daemon's state calls for (Stop
// while it starts, runs or stops, Start while it is stopped), free to be
// pressed; the user has seen it and takes a reaction time over it. False
// (with a warning) when it never came to show it.
inline bool seen(WindowCtrl* window, DaemonService& service)
{
    const bool shown = QTest::qWaitFor(
        [window, &service] {
            const DaemonService::State state = service.state();
            const bool stops = state == DaemonService::State::Starting || state == DaemonService::State::Running
                || state == DaemonService::State::Stopping;
            return window->BottoneControllo()->isEnabled() && service.watch().shown() != DaemonWatch::Shown::Nothing
                && service.watch().offersStop() == stops
                && (window->BottoneControllo()->text() == LocalizationModule::LabelBottoneControlloON()) == stops;
        },
        Patience);
    if (!shown)
        qWarning("the main button did not come to offer what the daemon's state calls for");
    later(service);
    return shown;
}

} // namespace userpace
