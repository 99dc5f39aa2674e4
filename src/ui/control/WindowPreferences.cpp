/*
 * Copies the main window's position and option controls into a Preferences::Values and back. It
 * also builds the values read from a file, using two of the window's menus as reference. Every
 * control is reached through the helpers in the anonymous namespace, which treat a null pointer as
 * a missing control: reading gives a fallback, and writing does nothing. ApplyToWindow fills each
 * text field before ticking its box.
 */
#include "ui/control/WindowPreferences.h"

#include "platform/WindowPlace.h"
#include "ui/common/DeactivableControls.h"
#include "ui/control/WindowCtrl.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// --- Controls, tolerant of a window that lacks one
bool checked(const QAbstractButton* box, bool otherwise = false)
{
    // A missing box reads as otherwise; FromWindow passes the Values field's own starting value
    // where that value must survive.
    return box ? box->isChecked() : otherwise;
}

QString textOf(const QLineEdit* field, const QString& otherwise = QString())
{
    return field ? field->text() : otherwise;
}

void setChecked(QAbstractButton* box, bool on)
{
    if (box)
        box->setChecked(on);
}

void setText(QLineEdit* field, const QString& text)
{
    if (field)
        field->setText(text);
}

QString rowText(const QComboBox* menu, int row)
{
    return menu ? menu->itemText(row) : QString();
}

QString rowTag(const QComboBox* menu, int row)
{
    // A negative row, as currentIndex() gives on an empty menu, yields an empty tag.
    return menu && row >= 0 ? menu->itemData(row).toString() : QString();
}

} // namespace

namespace Preferences {

Values FromWindow(const WindowCtrl& w, bool disableDonationWindow)
{
    Values v;
    const QPoint place = platform::framePosition(&w);
    v.winX = place.x();
    v.winY = place.y();
    v.autoStart = checked(w.CheckAvvioAuto());
    v.autoCloseApp = checked(w.CheckChiudiAppDopoAvvio());
    v.autoStop = checked(w.CheckArrestoAuto());
    v.crashSafe = checked(w.CheckRiavvioAuto());
    v.hideWin = checked(w.CheckNascondiFinestra());
    v.menuBar = checked(w.CheckVisualizzaMenu());
    v.notifyUpdates = checked(w.CheckDisabilitaSegnalazioneAggiornamenti(), v.notifyUpdates);
    v.disableDonationWindow = disableDonationWindow;

    v.useAddress = checked(w.CheckIndirizzo());
    v.usePort = checked(w.CheckPorta());
    v.useUserAgent = checked(w.CheckIdentificazione());
    v.useMaxConnections = checked(w.CheckMaxConnessioni());
    // With a missing field the fallback is the value Values starts with, so the value stays as
    // constructed instead of being emptied.
    v.address = textOf(w.FieldIndirizzo(), v.address);
    v.port = textOf(w.FieldPorta(), v.port);
    v.userAgent = textOf(w.FieldIdentificazione(), v.userAgent);
    v.maxConnections = textOf(w.FieldMaxConnessioni(), v.maxConnections);
    v.useLog = checked(w.CheckFormatoResoconto());
    // Tag and row are both taken from the current row; without the menu both keep their starting
    // values. On an empty menu the tag is empty and the row is -1.
    if (const QComboBox* menu = w.MenuFormatoResoconto()) {
        v.logFormat = rowTag(menu, menu->currentIndex());
        v.logFormatRow = menu->currentIndex();
    }
    v.useProxy = checked(w.CheckProxy());
    v.proxyAddress = textOf(w.FieldProxyAddress());
    v.proxyPort = textOf(w.FieldProxyPort());
    v.proxyAuth = checked(w.CheckProxyAuth());
    v.proxyUsername = textOf(w.FieldProxyUsername());
    v.proxyPassword = textOf(w.FieldProxyPassword());
    v.useCustomParam = checked(w.CheckCustomParam());
    v.customParam = textOf(w.FieldCustomParam());
    return v;
}

void ApplyToWindow(const Values& v, WindowCtrl& w)
{
    // The frame's top-left corner, as saved; kept where its title bar can be reached.
    platform::placeWindow(&w, QPoint(v.winX, v.winY));

    // The field first, so the box's handler finds the value in place.
    auto custom = [](bool use, const QString& value, QLineEdit* field, QAbstractButton* box) {
        // A value not in use leaves its field and box as the layout has them.
        if (!use)
            return;
        setText(field, value);
        setChecked(box, true);
    };
    custom(v.useAddress, v.address, w.FieldIndirizzo(), w.CheckIndirizzo());
    custom(v.usePort, v.port, w.FieldPorta(), w.CheckPorta());
    custom(v.useUserAgent, v.userAgent, w.FieldIdentificazione(), w.CheckIdentificazione());
    custom(v.useMaxConnections, v.maxConnections, w.FieldMaxConnessioni(), w.CheckMaxConnessioni());

    setChecked(w.CheckFormatoResoconto(), v.useLog);
    // A saved row past the end lands on the last row: logFormatRow 5 with three rows selects row
    // 2. An empty menu is left alone.
    if (QComboBox* menu = w.MenuFormatoResoconto(); menu && menu->count() > 0)
        menu->setCurrentIndex(qMin(v.logFormatRow, menu->count() - 1));

    setChecked(w.CheckProxy(), v.useProxy);
    setText(w.FieldProxyAddress(), v.proxyAddress);
    setText(w.FieldProxyPort(), v.proxyPort);
    setChecked(w.CheckProxyAuth(), v.proxyAuth);
    setText(w.FieldProxyUsername(), v.proxyUsername);
    setText(w.FieldProxyPassword(), v.proxyPassword);

    setChecked(w.CheckCustomParam(), v.useCustomParam);
    setText(w.FieldCustomParam(), v.customParam);

    setChecked(w.CheckAvvioAuto(), v.autoStart);
    setChecked(w.CheckChiudiAppDopoAvvio(), v.autoCloseApp);
    setChecked(w.CheckArrestoAuto(), v.autoStop);
    setChecked(w.CheckRiavvioAuto(), v.crashSafe);
    setChecked(w.CheckNascondiFinestra(), v.hideWin);
    setChecked(w.CheckVisualizzaMenu(), v.menuBar);
    setChecked(w.CheckDisabilitaSegnalazioneAggiornamenti(), v.notifyUpdates);
}

Values ReadForWindow(const QString& text, const WindowCtrl& window)
{
    QString standardTag = rowTag(window.MenuFormatoResoconto(), 0);
    if (standardTag.isEmpty())   // the menu has no rows yet
        standardTag = QStringLiteral("-v");
    // Row 0 of the identity menu gives Read its reference text; a missing or empty menu passes an
    // empty string.
    return Read(text, rowText(window.MenuIdentificazione(), 0), standardTag);
}

void ApplyDefaultsToWindow(WindowCtrl& window)
{
    setChecked(window.CheckDisabilitaSegnalazioneAggiornamenti(), true);
}

} // namespace Preferences
