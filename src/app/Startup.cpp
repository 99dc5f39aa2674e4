#include "app/Startup.h"

#include "app/App.h"
#include "app/StartupTrace.h"
#include "core/LockTexts.h"
#include "core/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/Workers.h"
#include "ui/common/FirstPaint.h"
#include "ui/common/MenuBar1.h"
#include "ui/control/WindowCtrl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSessionManager>
#include <QStyle>
#include <QThreadPool>

#include <cstdio>
#include <utility>

#include <dlfcn.h>

namespace Startup {

void _InitFileTypes()
{
    // The program registers one plain-text file type and never uses it; the
    // desktop entry carries what the desktop needs to know.
}

void _NewAppInstance()
{
    auto* app = new App;
    app->setParent(QCoreApplication::instance());
    MenuBar1::instance();
}

void _ApplicationAddMenuHandlers()
{
    App* app = App::instance();
    MenuBar1* bar = MenuBar1::instance();
    bar->bind(QStringLiteral("AppleAboutBox"), [app] { return app->_AppleAboutBox_Action(); });
    bar->bind(QStringLiteral("MenuResoconto"), [app] { return app->_MenuResoconto_Action(); });
    bar->bind(QStringLiteral("MenuAvviaArrestaServer"), [app] { return app->_MenuAvviaArrestaServer_Action(); });
    bar->bind(QStringLiteral("MenuFinestra"), [app] { return app->_MenuFinestra_Action(); });
    bar->bind(QStringLiteral("MenuCartellaPlugins"), [app] { return app->_MenuCartellaPlugins_Action(); });
    bar->bind(QStringLiteral("MenuMakeDonation"), [app] { return app->_MenuMakeDonation_Action(); });
}

void _MakeDefaultView()
{
    WindowCtrl::instance();
}

void run()
{
    _InitFileTypes();
    _NewAppInstance();
    _ApplicationAddMenuHandlers();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, App::instance(), [] {
        if (App::instance())
            App::instance()->Event_Close();
    });
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, App::instance(),
        [](QSessionManager&) {
            App::instance()->setQuittingBySignal();
            MenuBar1::Quit();
        },
        Qt::DirectConnection);
    App::instance()->Event_Open();
    // The style and the fonts every window needs are made now; the main
    // window, which has the rest of the first frame, at the next turn.
    QApplication::style();
    QFontMetrics(QApplication::font()).height();
    FirstPaint::nextTurn(App::instance(), [] {
        _MakeDefaultView();
        StartupTrace::watchMainWindow();
    });
}

namespace {

// What this launch says on standard error, in the user's language.
void tell(const QString& text)
{
    std::fprintf(stderr, "tolvane: %s\n", LockTexts::oneLine(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

std::optional<int> claimLaunch(SingleInstance& instance, const QString& action, bool onScreen)
{
    // A launch that ends says why where the user looks: in a box on the
    // screen (launched from a menu, nobody reads standard error), and on
    // standard error.
    const auto refuse = [onScreen](const QString& text) {
        tell(text);
        if (onScreen)
            platform::dialogs().MsgBox(text, platform::Dialogs::Icon::Critical);
    };
    switch (instance.Claim(action.isEmpty() ? QStringLiteral("raise") : action)) {
    case SingleInstance::Forwarded:
        return 0;
    case SingleInstance::NoAnswer:
        refuse(LockTexts::launchNoAnswer());
        return 1;
    case SingleInstance::LockRefused:
        // Held by another program, as far as this launch can tell.
        refuse(LockTexts::launchLock(instance.lockPath(), instance.lockOutcome()));
        return 1;
    case SingleInstance::Unavailable:
        tell(instance.problem() + QStringLiteral("; a second launch will not find this one."));
        break;
    case SingleInstance::Listening:
        // No lock can be made there: it opens all the same, and says so.
        if (instance.lockOutcome().status == platform::LockFile::Status::CannotExist)
            tell(LockTexts::launchLock(instance.lockPath(), instance.lockOutcome()));
        break;
    }
    return std::nullopt;
}

namespace {
// The one holder, and its lock (a worker may say something meanwhile).
HeldMessages* holder = nullptr;
QMutex holderLock;
} // namespace

HeldMessages::HeldMessages()
{
    const QMutexLocker locked(&holderLock);
    holder = this;
    m_holding = true;
    m_previous = qInstallMessageHandler(&HeldMessages::hold);
}

HeldMessages::~HeldMessages()
{
    stop();
    passOn();
}

void HeldMessages::hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker locked(&holderLock);
    if (!holder || !holder->m_holding)
        return;
    if (type == QtFatalMsg) {
        const QtMessageHandler previous = holder->m_previous;
        locked.unlock();
        if (previous)
            previous(type, context, text);
        return;
    }
    holder->m_held.append(
        {type, QByteArray(context.file), QByteArray(context.function), QByteArray(context.category), context.line, text});
}

void HeldMessages::stop()
{
    const QMutexLocker locked(&holderLock);
    if (!m_holding)
        return;
    m_holding = false;
    qInstallMessageHandler(m_previous);
    holder = nullptr;
}

void HeldMessages::passOn()
{
    stop();
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& message : held) {
        const QMessageLogContext context(message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
                                         message.function.isEmpty() ? nullptr : message.function.constData(),
                                         message.category.isEmpty() ? nullptr : message.category.constData());
        if (m_previous)
            m_previous(message.type, context, message.text);
    }
}

void HeldMessages::drop()
{
    stop();
    m_held.clear();
}

void warmFonts()
{
    // Reading the font configuration (a few dozen XML files and the caches)
    // is most of the first text's cost; Qt's own font library does it once
    // for the process and safely from any thread. Looked up rather than
    // linked: it is there only as Qt's dependency. One of the program's
    // workers does it, which the end of main() gives a grace (a launch that
    // only hands its request over may end before it is through).
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
        platform::Workers::start([init] { init(); });
}

void warmImageFormats()
{
    // The first picture read (the menu bar's own icon, before the main window
    // is painted) loads every image format plug-in, a few milliseconds of
    // the dynamic loader; a thread of its own does it while the main thread
    // builds the window. Qt's plug-in loader serialises the loading, reading
    // pictures from any thread is safe, and the application object waits for
    // the pool's work when it ends.
    QThreadPool::globalInstance()->start([] { QImageReader::supportedImageFormats(); });
}

} // namespace Startup
