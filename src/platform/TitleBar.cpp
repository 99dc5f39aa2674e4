#include "platform/TitleBar.h"

#include "core/TitleFit.h"
#include "platform/WindowPlace.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// Qt's Wayland decoration: the window's icon at the left, three buttons of
// 18 pixels 5 apart and 8 from the right edge at the right, the title
// centred over the whole bar in a 14-pixel font and clipped between them.
constexpr int DecorationButtons = 3 * (18 + 5) + 8 + 3;
constexpr int DecorationTitlePixels = 14;

// Who draws the title bar: Qt on Wayland unless the compositor decorates
// (its frame has no margins then, once shown).
bool qtDrawsDecoration(const QWidget* window)
{
    if (placesWindows())
        return false;
    const QWindow* handle = window->windowHandle();
    if (!handle || !handle->isVisible())
        return true;
    return handle->frameMargins().top() > 0;
}

class TitleKeeper : public QObject
{
public:
    explicit TitleKeeper(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("platform_TitleKeeper"));
        window->installEventFilter(this);
    }

    void set(const QString& head, const QString& line)
    {
        m_head = head;
        m_line = line;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            apply();
        return false;
    }

private:
    void apply()
    {
        int room = -1;
        if (qtDrawsDecoration(m_window)) {
            const int margins = m_window->windowHandle() ? m_window->windowHandle()->frameMargins().left()
                    + m_window->windowHandle()->frameMargins().right()
                                                          : 0;
            room = qtDecorationTitleRoom(m_window->width() + margins);
        }
        QFont font = QGuiApplication::font();
        font.setPixelSize(DecorationTitlePixels);
        const QFontMetrics metrics(font);
        const QString title =
            TitleFit::Fit(m_head, m_line, room, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
        if (m_window->windowTitle() != title)
            m_window->setWindowTitle(title);
    }

    QWidget* m_window;
    QString m_head;
    QString m_line;
};

} // namespace

int qtDecorationTitleRoom(int frameWidth)
{
    return qMax(0, frameWidth - 2 * DecorationButtons);
}

void setFittedTitle(QWidget* window, const QString& head, const QString& line)
{
    if (!window)
        return;
    auto* keeper = window->findChild<TitleKeeper*>(QStringLiteral("platform_TitleKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new TitleKeeper(window);
    keeper->set(head, line);
}

} // namespace platform
