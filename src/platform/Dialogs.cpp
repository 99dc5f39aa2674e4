#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {

class QtDialogs : public Dialogs
{
public:
    void MsgBox(const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), displayText(text),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    void Notice(const QString& text) override
    {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(), displayText(text),
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }

    int Ask(const QString& text, const QString& explanation, const QStringList& buttons) override
    {
        return Confirm(text, explanation, buttons, 0);
    }

    int Confirm(const QString& text, const QString& explanation, const QStringList& buttons,
                int defaultButton) override
    {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), displayText(text),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(displayText(explanation));
        QList<QAbstractButton*> made;
        for (int i = 0; i < buttons.size(); ++i) {
            QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
            if (i == buttons.size() - 1 && buttons.size() > 1)
                role = QMessageBox::RejectRole;
            else if (i > 0)
                role = QMessageBox::DestructiveRole;
            QPushButton* button = box.addButton(buttons.at(i), role);
            if (i == defaultButton)
                box.setDefaultButton(button);
            if (role == QMessageBox::RejectRole)
                box.setEscapeButton(button);
            made << button;
        }
        box.exec();
        return int(made.indexOf(box.clickedButton()));
    }
};

QtDialogs& realDialogs()
{
    static QtDialogs dialogs;
    return dialogs;
}

Dialogs* current = nullptr;

} // namespace

void Dialogs::Notice(const QString& text)
{
    MsgBox(text);
}

int Dialogs::Confirm(const QString& text, const QString& explanation, const QStringList& buttons, int)
{
    return Ask(text, explanation, buttons);
}

Dialogs& dialogs()
{
    return current ? *current : realDialogs();
}

void setDialogs(Dialogs* dialogs)
{
    current = dialogs;
}

QString displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace platform
