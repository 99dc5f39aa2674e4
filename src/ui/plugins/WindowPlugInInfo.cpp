#include "ui/plugins/WindowPlugInInfo.h"

#include "core/LocalizationModule.h"
#include "core/PluginFile.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AppCommands.h"
#include "ui/common/Pictures.h"
#include "ui/windows/WindowParts.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

namespace {

WindowPlugInInfo* current = nullptr;

constexpr int DrawerWidth = 330;
constexpr int DrawerHeight = 390;

QFont sized(QFont font, int points, bool bold)
{
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

WindowPlugInInfo* WindowPlugInInfo::instance()
{
    if (!current)
        current = new WindowPlugInInfo;
    return current;
}

WindowPlugInInfo* WindowPlugInInfo::existing()
{
    return current;
}

void WindowPlugInInfo::closeIfOpen()
{
    if (current)
        current->close();
}

WindowPlugInInfo::WindowPlugInInfo()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowPlugInInfo"));
    setMinimumSize(64, 64);
    resize(DrawerWidth, DrawerHeight);

    m_GroupBox1 = new QGroupBox(this);
    m_GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    m_GroupBox1->setFont(sized(m_GroupBox1->font(), 12, false));

    m_LabelPluginFileName = new QLabel(m_GroupBox1);
    m_LabelPluginFileName->setObjectName(QStringLiteral("LabelPluginFileName"));
    m_LabelPluginFileName->setFont(sized(m_LabelPluginFileName->font(), 11, true));
    // File names come from the plug-ins folder: never read them as markup.
    m_LabelPluginFileName->setTextFormat(Qt::PlainText);
    m_LabelPluginFileName->setWordWrap(false);
    m_LabelPluginFileName->setTextInteractionFlags(Qt::NoTextInteraction);

    m_EditFieldInfo = new QTextEdit(this);
    m_EditFieldInfo->setObjectName(QStringLiteral("EditFieldInfo"));
    m_EditFieldInfo->setReadOnly(true);
    m_EditFieldInfo->setAcceptRichText(false);
    m_EditFieldInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_EditFieldInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_EditFieldInfo->setLineWrapMode(QTextEdit::WidgetWidth);
    m_EditFieldInfo->setFont(sized(m_EditFieldInfo->font(), 10, false));
    // Black on white as designed; the palette's own in a dark desktop.
    if (!windowparts::isDark(m_EditFieldInfo)) {
        QPalette palette = m_EditFieldInfo->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        m_EditFieldInfo->setPalette(palette);
    }

    m_BottoneMostra = new QPushButton(this);
    m_BottoneMostra->setObjectName(QStringLiteral("BottoneMostra"));
    m_BottoneMostra->setFont(sized(m_BottoneMostra->font(), 10, false));
    if (const QPixmap* icon = Pictures::lente()) {
        m_BottoneMostra->setIcon(windowparts::pictureIcon(m_BottoneMostra, *icon));
        m_BottoneMostra->setIconSize(QSize(16, 16));
    }
    connect(m_BottoneMostra, &QPushButton::clicked, this, &WindowPlugInInfo::BottoneMostra_Action);

    m_StaticText1 = new QLabel(QStringLiteral("File:"), this);
    m_StaticText1->setObjectName(QStringLiteral("StaticText1"));
    m_StaticText1->setFont(sized(m_StaticText1->font(), 11, true));

    // A drawer shows no title: a screen reader names it and its controls
    // all the same.
    setWindowTitle(LocalizationModule::NomeCassettoPlugin());
    setAccessibleName(LocalizationModule::NomeCassettoPlugin());
    m_EditFieldInfo->setAccessibleName(LocalizationModule::NomeDescrizionePlugin());
    m_BottoneMostra->setAccessibleName(LocalizationModule::NomeBottoneMostraFile());
    m_BottoneMostra->setToolTip(LocalizationModule::NomeBottoneMostraFile());
    // Read as shown: the description, then the file's line.
    accessibility::setReadingOrder({m_EditFieldInfo, m_StaticText1, m_GroupBox1, m_BottoneMostra});

    layoutControls();
}

WindowPlugInInfo::~WindowPlugInInfo()
{
    if (current == this)
        current = nullptr;
}

void WindowPlugInInfo::closeEvent(QCloseEvent* event)
{
    // The drawer goes away at the next turn of the event loop; from now on
    // instance() must build a fresh one.
    if (current == this)
        current = nullptr;
    event->accept();
}

void WindowPlugInInfo::resizeEvent(QResizeEvent* event)
{
    platform::Drawer::resizeEvent(event);
    layoutControls();
}

void WindowPlugInInfo::layoutControls()
{
    // The designed layout is 330 wide; the text area, the group box and the
    // file name stretch with the width, the button keeps to the right edge.
    // A taller drawer keeps the designed height of the text area; a drawer
    // shortened to fit a small screen takes it from the text area (which
    // scrolls), so that the file's line stays whole at the bottom.
    const int extra = width() - DrawerWidth;
    const int lower = std::min(0, height() - DrawerHeight);
    // "File:" may need more room than designed in this system's font; the
    // group box gives it up.
    const int caption = std::max(26, m_StaticText1->sizeHint().width());
    const int shift = caption - 26;
    m_EditFieldInfo->setGeometry(9, 2, 320 + extra, std::max(20, 354 + lower));
    m_GroupBox1->setGeometry(36 + shift, 362 + lower, 268 + extra - shift, 24);
    m_LabelPluginFileName->setGeometry(42 - 36, 363 - 362, 254 + extra - shift, 20);
    m_BottoneMostra->setGeometry(308 + extra, 363 + lower, 21, 21);
    m_StaticText1->setGeometry(10, 363 + lower, caption, 20);
}

void WindowPlugInInfo::BottoneMostra_Action()
{
    const QString fileName = m_LabelPluginFileName->text();
    if (AppCommands* commands = appCommands(); commands && !fileName.isEmpty())
        commands->MostraFilePlugin(fileName);
}

void WindowPlugInInfo::AddInfo(const QString& label, const QString& value, int labelSize, int valueSize)
{
    AddInfo(label, value, labelSize, valueSize, QColor(0, 0, 0));
}

void WindowPlugInInfo::AddInfo(const QString& label, const QString& value, int labelSize, int valueSize,
                               const QColor& labelColor)
{
    QTextCursor cursor = m_EditFieldInfo->textCursor();

    QTextCharFormat labelFormat;
    labelFormat.setFontWeight(QFont::Bold);
    labelFormat.setFontPointSize(labelSize);
    labelFormat.setForeground(windowparts::readable(m_EditFieldInfo, labelColor));

    // The value takes the label's colour (a warning label colours its
    // warning too) but is plain and has its own size.
    QTextCharFormat valueFormat = labelFormat;
    valueFormat.setFontWeight(QFont::Normal);
    valueFormat.setFontPointSize(valueSize);

    // An empty line gets the height of what is written on it.
    if (cursor.block().length() == 1 && !cursor.hasSelection())
        cursor.setBlockCharFormat(label.isEmpty() ? valueFormat : labelFormat);

    cursor.insertText(label, labelFormat);
    cursor.insertText(value, valueFormat);
    m_EditFieldInfo->setTextCursor(cursor);
}
