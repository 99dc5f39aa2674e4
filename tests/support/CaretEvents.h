#pragma once

#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QObject>
#include <QString>
#include <QStringList>

// What a screen reader hears of a text's caret and selection, in order:
// "caret 7", "selection 7-23". Listens while it lives.
struct CaretEvents {
    QStringList heard;

    explicit CaretEvents(const QObject* text)
    {
        accessibility::setListener([this, text](QAccessibleEvent* event) {
            if (event->object() != text)
                return;
            if (event->type() == QAccessible::TextCaretMoved)
                heard << QStringLiteral("caret %1").arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
            if (event->type() == QAccessible::TextSelectionChanged) {
                auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
                heard << QStringLiteral("selection %1-%2").arg(e->selectionStart()).arg(e->selectionEnd());
            }
        });
    }
    ~CaretEvents() { accessibility::setListener({}); }
    Q_DISABLE_COPY_MOVE(CaretEvents)

    // The last event of a kind ("caret", "selection"), empty when none.
    QString last(const QString& kind) const
    {
        for (qsizetype i = heard.size() - 1; i >= 0; --i)
            if (heard[i].startsWith(kind + QLatin1Char(' ')))
                return heard[i];
        return {};
    }
};
