#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The stand-in daemon's updater catalog in a folder of the test's:
// metadata.txt (printed as it is by fetch_modules_metadata) and
// modules/NAME.lua (printed by fetch_module NAME). Point the stand-in at it
// with RADURIR_CATALOG (UpdaterTestBed does).
class UpdaterCatalog
{
public:
    // One metadata block; the defaults describe a new module that can and should be installed.
    struct Module
    {
        Module(const QString& moduleName = QString()) : name(moduleName) {}

        QString name;
        QString localVersion = QStringLiteral("0.0.0");
        QString localPathOld;
        QString version = QStringLiteral("1.0.0");
        QString requireVersion = QStringLiteral("0.1.0");
        QString canUpdate = QStringLiteral("true");
        QString shouldUpdate = QStringLiteral("true");
        QString whyCannotUpdate;
    };

    explicit UpdaterCatalog(const QString& dir = QString());
    void setDir(const QString& dir);      // makes dir/modules
    QString dir() const { return m_dir; }

    bool setMetadata(const QByteArray& text);
    bool setMetadata(const QList<Module>& modules);   // the blocks, one empty line between them
    void removeMetadata();                // the stand-in then describes modules/*.lua itself
    bool addModule(const QString& name, const QByteArray& source);
    void removeModule(const QString& name);

    static QByteArray block(const Module& module);
    static QByteArray blocks(const QList<Module>& modules);
    // A plug-in source (PLUGIN_VERSION) or, with moduleKind, a module source (MODULE_VERSION).
    static QByteArray source(const QString& version, bool moduleKind = false);

private:
    QString m_dir;
};
