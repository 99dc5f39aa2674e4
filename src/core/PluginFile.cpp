#include "core/PluginFile.h"

#include "core/AppBase.h"
#include "core/DaemonCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace PluginFile {

QByteArray value(const QByteArray& text, const QByteArray& key)
{
    if (key.isEmpty())
        return {};
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype open = text.indexOf('"', at);
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf('"', open + 1);
    if (close < 0)
        return {};
    return text.mid(open + 1, close - open - 1);
}

QString value(const QByteArray& text, const QString& key)
{
    return QString::fromUtf8(value(text, key.toUtf8()));
}

bool isPlugin(const QByteArray& text)
{
    return text.contains(Marker);
}

QString folderOf(const QString& workingDir)
{
    return workingDir + QStringLiteral("/src/lua");
}

QList<Entry> scan(const QString& folder)
{
    QList<Entry> entries;
    const QDir dir(folder);
    // Hidden files count too: a plug-in is known by its text, not its name.
    // Only regular files: a pipe or a device would block the read.
    const QFileInfoList items = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& item : items) {
        if (item.isDir())
            continue;
        QFile file(item.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        if (!isPlugin(text))
            continue;
        entries.append(Entry{item.fileName(), value(text, QStringLiteral("PLUGIN_NAME")),
                             value(text, QStringLiteral("PLUGIN_VERSION")),
                             value(text, QStringLiteral("PLUGIN_REQUIRE_VERSION"))});
    }
    return entries;
}

bool isCompatible(const QString& versionLine, const QString& requireVersion)
{
    // The daemon's line starts with its name, so only the version word may be
    // compared; the whole line would read as 0.x for every daemon.
    return !AppBase::CheckNewVersion_3Level(DaemonCommands::versionWord(versionLine), requireVersion);
}

} // namespace PluginFile
