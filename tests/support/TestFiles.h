#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Whole files read and written by tests (fixtures, what the program wrote).
namespace testfiles {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file whole (replacing it), its folder made when missing; false
// when any of it could not be written. Callers check it: QVERIFY(writeFile(...)).
[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

// Where a file of the user's with these bytes now is, in the working folder
// `dir`: at its place (rel), or kept below the set-aside place at the same
// path (in any of its folders). Empty when it is nowhere.
inline QString whereIs(const QString& dir, const QString& rel, const QByteArray& content)
{
    const QString inPlace = dir + QLatin1Char('/') + rel;
    if (QFileInfo(inPlace).isFile() && readFile(inPlace) == content)
        return inPlace;
    QDirIterator kept(dir + QStringLiteral("/set-aside"), QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (kept.hasNext()) {
        const QString path = kept.next();
        if (path.endsWith(QLatin1Char('/') + rel) && readFile(path) == content)
            return path;
    }
    return QString();
}

} // namespace testfiles
