#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

// The four-character code of a text, as an integer: its first four Latin-1
// characters, high byte first, a shorter text padded with blanks ("Log" is
// "Log ").
quint32 OSTypeFromString(const QString& text);

// The dock-tile menu: built on request with the daemon's state and the main
// window's visibility of that moment, and the dispatcher of its four commands
// ("Serv", "Wind", "Log", "Plug"). On Linux the desktop entry offers the four
// commands as its actions; a launch with an action hands it to the running
// program, which carries it out through HandleRequest.
class DockMenuListener : public QObject
{
    Q_OBJECT
public:
    explicit DockMenuListener(QObject* parent = nullptr);
    ~DockMenuListener() override;

    static constexpr int MenuID = 123456;

    // From now on requests are carried out.
    void Listen();
    bool isListening() const { return m_listening; }

    // Builds the menu anew and keeps it in dockmenu; answers its handle, 0
    // when none could be made.
    quintptr Event_ApplicationGetDockTileMenu();

    // Carries out a command of the menu by its code (the second argument; the
    // others are not read): "Serv" asks for what its entry offered, the start
    // or the stop. False for a code that is none of the four, and for any
    // code before a menu was built.
    bool Event_ProcessCommand(quint32 unused1, quint32 commandID, quint32 unused2, quint32 unused3);

    // A request from another launch: one of the four codes, chosen as from a
    // freshly opened menu, or "raise", which brings the main window to the
    // front (showing it when hidden). False for anything else.
    bool HandleRequest(const QString& request);

    // The last menu built; nullptr until the first. Each entry carries its
    // command's code as data (quint32).
    QPointer<QMenu> dockmenu;

private:
    bool m_listening = false;
    bool m_servStops = false;   // the last menu's "Serv" entry offered the stop
};
