/*
 * Builds a catalog folder on disk: a metadata.txt and a modules folder of NAME.lua files, under
 * the directory given to setDir or to the constructor. Every path is built from m_dir, so setDir
 * must run before any write. Metadata is written either as raw bytes or as Module records, which
 * block and blocks render as "key: value" lines. source returns a small Lua script that declares a
 * name, a version and a required version.
 */
#include "UpdaterCatalog.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>

using testfiles::writeFile;

UpdaterCatalog::UpdaterCatalog(const QString& dir)
{
    // An empty dir skips setDir, so no folder is made, and setDir has to be called before anything
    // is written.
    if (!dir.isEmpty())
        setDir(dir);
}

void UpdaterCatalog::setDir(const QString& dir)
{
    m_dir = dir;
    // mkpath makes dir and dir/modules in one call, so addModule can write at once; a failure here
    // is not reported.
    QDir().mkpath(dir + QStringLiteral("/modules"));
}

bool UpdaterCatalog::setMetadata(const QByteArray& text)
{
    return writeFile(m_dir + QStringLiteral("/metadata.txt"), text);
}

bool UpdaterCatalog::setMetadata(const QList<Module>& modules)
{
    return setMetadata(blocks(modules));
}

void UpdaterCatalog::removeMetadata()
{
    QFile::remove(m_dir + QStringLiteral("/metadata.txt"));
}

bool UpdaterCatalog::addModule(const QString& name, const QByteArray& source)
{
    // The name is used as it stands with ".lua" added: "foo" becomes dir/modules/foo.lua.
    return writeFile(m_dir + QStringLiteral("/modules/") + name + QStringLiteral(".lua"), source);
}

void UpdaterCatalog::removeModule(const QString& name)
{
    QFile::remove(m_dir + QStringLiteral("/modules/") + name + QStringLiteral(".lua"));
}

QByteArray UpdaterCatalog::block(const Module& m)
{
    QByteArray text;
    // Every field is written in this fixed order, empty ones included. Module("a") gives a line
    // "local_path_old: " with nothing after the space.
    text += "module_name: " + m.name.toUtf8() + '\n';
    text += "local_version: " + m.localVersion.toUtf8() + '\n';
    text += "local_path_old: " + m.localPathOld.toUtf8() + '\n';
    text += "version: " + m.version.toUtf8() + '\n';
    text += "require_version: " + m.requireVersion.toUtf8() + '\n';
    text += "can_update: " + m.canUpdate.toUtf8() + '\n';
    text += "should_update: " + m.shouldUpdate.toUtf8() + '\n';
    text += "why_cannot_update: " + m.whyCannotUpdate.toUtf8() + '\n';
    return text;
}

QByteArray UpdaterCatalog::blocks(const QList<Module>& modules)
{
    QByteArray text;
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // Each block already ends in '\n', so this extra newline leaves one empty line between
        // blocks and none after the last.
        if (i > 0)
            text += '\n';
        text += block(modules.at(i));
    }
    return text;
}

QByteArray UpdaterCatalog::source(const QString& version, bool moduleKind)
{
    // The key prefixes three globals: version "1.2" with moduleKind false gives PLUGIN_NAME =
    // "Test", PLUGIN_VERSION = "1.2" and PLUGIN_REQUIRE_VERSION = "0.1.0".
    const QByteArray key = moduleKind ? "MODULE" : "PLUGIN";
    return "-- test " + (moduleKind ? QByteArray("module") : QByteArray("plug-in")) + "\n" + key
        + "_NAME = \"Test\"\n" + key + "_VERSION = \"" + version.toUtf8() + "\"\n" + key
        + "_REQUIRE_VERSION = \"0.1.0\"\n\nfunction hello()\n  return \"hi\"\nend\n";
}
