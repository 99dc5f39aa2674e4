#pragma once

#include <QObject>
#include <QString>

// The update engine. (The engine's checks come with the update work; start-up
// only needs its key-and-value reader.)
class GD_Updater : public QObject
{
    Q_OBJECT
public:
    explicit GD_Updater(QObject* parent = nullptr);

    // The value of the first line of text that begins with key and ":", blanks
    // trimmed at both ends; empty when no line begins so.
    static QString GetModuleMetaDataValue(const QString& text, const QString& key);
};
