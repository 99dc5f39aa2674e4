#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

namespace {

QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case Dialogs::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}

// Texts from outside (a daemon's usage line, a file name) are never read as
// markup: "<address>" stays on screen as typed.
void plainTexts(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
            label->setTextFormat(Qt::PlainText);
}

// Boxes run over the window in front, which may go while the box is open (a
// reminder closing itself at the end of its countdown, a window rebuilt) and
// take the box with it: each box is held by a guard that then reads null.

class QtDialogs : public Dialogs
{
public:
    void MsgBox(const QString& text, Icon icon) override
    {
        QPointer<QMessageBox> box = new QMessageBox(boxIcon(icon), QApplication::applicationDisplayName(), QString(),
                                                    QMessageBox::Ok, QApplication::activeWindow());
        plainTexts(box);
        box->setText(displayText(text));
        box->setEscapeButton(QMessageBox::Ok);
        box->exec();
        delete box;
    }

    void Notice(const QString& text, Icon icon) override
    {
        auto* box = new QMessageBox(boxIcon(icon), QApplication::applicationDisplayName(), QString(),
                                    QMessageBox::Ok, QApplication::activeWindow());
        plainTexts(box);
        box->setText(displayText(text));
        box->setEscapeButton(QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Shown while the program starts, before any window of its own: it
        // must not end up under the windows of other programs.
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box->setModal(false);
        box->show();
        box->raise();
        box->activateWindow();
    }

    void TextBox(const QString& title, const QString& text) override
    {
        QPointer<QDialog> dialog = new QDialog(QApplication::activeWindow());
        dialog->setWindowTitle(title);
        auto* column = new QVBoxLayout(dialog);
        auto* view = new QPlainTextEdit(dialog);
        view->setObjectName(QStringLiteral("TextBoxText"));
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view->setPlainText(displayText(text));
        // Wide enough for an 80-column listing, as tall as the screen allows.
        const QFontMetrics metrics(view->font());
        view->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 82 + 24, metrics.lineSpacing() * 24);
        column->addWidget(view);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        column->addWidget(buttons);
        dialog->exec();
        delete dialog;
    }

    int Ask(const QString& text, const QString& explanation, const QStringList& buttons) override
    {
        return Confirm(text, explanation, buttons, 0);
    }

    int Confirm(const QString& text, const QString& explanation, const QStringList& buttons,
                int defaultButton) override
    {
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                                    QString(), QMessageBox::NoButton, QApplication::activeWindow());
        box->setInformativeText(displayText(explanation));
        plainTexts(box);
        box->setText(displayText(text));
        QList<QAbstractButton*> made;
        for (int i = 0; i < buttons.size(); ++i) {
            QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
            if (i == buttons.size() - 1 && buttons.size() > 1)
                role = QMessageBox::RejectRole;
            else if (i > 0)
                role = QMessageBox::DestructiveRole;
            QPushButton* button = box->addButton(buttons.at(i), role);
            if (i == defaultButton)
                box->setDefaultButton(button);
            if (role == QMessageBox::RejectRole)
                box->setEscapeButton(button);
            made << button;
        }
        box->exec();
        if (!box)
            return -1;   // gone with its window: no button was pressed
        const int answer = int(made.indexOf(box->clickedButton()));
        delete box;
        return answer;
    }
};

QtDialogs& realDialogs()
{
    static QtDialogs dialogs;
    return dialogs;
}

Dialogs* current = nullptr;

} // namespace

void Dialogs::Notice(const QString& text, Icon icon)
{
    MsgBox(text, icon);
}

void Dialogs::TextBox(const QString&, const QString& text)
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
