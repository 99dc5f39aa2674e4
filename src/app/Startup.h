#pragma once

// Start-up: makes the application object with its menu bar, binds the
// application's menu handlers, runs the application's opening and makes the
// main window. The caller then runs the event loop.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class SingleInstance;

namespace Startup {

void _InitFileTypes();
void _NewAppInstance();
void _ApplicationAddMenuHandlers();
void _MakeDefaultView();

// All of the above, in order, with the application's opening between the
// menu handlers and the main window. The main window is made at the event
// loop's next turn (WindowCtrl::instance() makes it at once for a caller that
// needs it now), so neither turn holds the loop long.
void run();

// Qt's messages while the application object looks for a display (which
// platforms did not start, and why), held from construction to stop(): a
// launch that ends without showing a window says why itself, in the user's
// language, and passes them on only where they tell more. Fatal ones are
// never held.
class HeldMessages
{
public:
    HeldMessages();
    ~HeldMessages();   // stops, and passes on what is still held
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    // Messages go where they went before again.
    void stop();
    // What was held goes there now, in order; or nowhere.
    void passOn();
    void drop();

private:
    struct Held {
        QtMsgType type;
        QByteArray file, function, category;
        int line;
        QString text;
    };
    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text);
    QList<Held> m_held;
    QtMessageHandler m_previous = nullptr;
    bool m_holding = false;
};

// Loads the font configuration on one of the program's workers while the
// application connects to the display; called first thing in main().
void warmFonts();

// Loads the image format plug-ins on a thread of its own while the main
// window is built; called once this launch is known to be the program that
// stays.
void warmImageFormats();

// This launch claims the program for itself, or hands its request (action,
// or bringing the window forward) to the program that runs. Answers the
// exit code when the launch ends here: handed over, or refused (a lock
// that cannot be taken, a running program that does not answer), which is
// told on standard error and, when this launch can show windows
// (`onScreen`), in a box in the same words. Empty when this launch is the
// program that stays.
std::optional<int> claimLaunch(SingleInstance& instance, const QString& action, bool onScreen);

} // namespace Startup
