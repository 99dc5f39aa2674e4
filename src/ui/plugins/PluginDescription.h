#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class WindowPlugInInfo;

// A plug-in's description as the daemon prints it for "-x": an XML document
// somewhere in its output, whose root is <plugin>.
struct PluginDescription
{
    struct Author {
        QString name;
        QString contact;
    };
    struct Parameter {
        QString name;
        QString description;
    };

    // Placeholder for a value the document does not give.
    static QString missing() { return QStringLiteral("N/A"); }

    // What a description may make the drawer show: a value longer than
    // MaxTextLength characters is cut and ends with "…"; of a list (authors,
    // domains, parameters) the first MaxEntries are shown, then a row telling
    // how many more there are. A hostile or broken file cannot freeze the
    // window or fill the memory.
    static constexpr int MaxTextLength = 2000;
    static constexpr int MaxEntries = 100;
    static QString bounded(const QString& text);

    bool valid = false;   // false: no XML declaration, or it does not load as a description

    QString name;
    QString version;
    QString requireVersion;
    QString license;
    QString url;
    QString homepage;
    QList<Author> authors;           // at most MaxEntries
    int moreAuthors = 0;             // those left out
    QStringList domains;             // at most MaxEntries
    int moreDomains = 0;
    bool hasDescriptions = false;
    QString description;   // chosen by language, cleaned
    QList<Parameter> parameters;     // at most MaxEntries
    int moreParameters = 0;

    // Reads the daemon's output: everything before the first "<?xml version="
    // is skipped. languagePredicate and fallbackPredicate are XPath predicates
    // (@lang="en") that choose a description by language.
    static PluginDescription parse(const QString& output, const QString& languagePredicate,
                                   const QString& fallbackPredicate);
    // The same with the user's language and the fallback from the texts.
    static PluginDescription parse(const QString& output);

    // A description's text as shown: line feeds dropped, "<br/>" made a line end.
    static QString clean(const QString& text);

    // Writes the description into the drawer's text, replacing what it held;
    // an invalid one writes the parse message. compatible is the plug-in
    // list's verdict; an incompatible plug-in gets a red required version
    // and a warning.
    void writeTo(WindowPlugInInfo* drawer, bool compatible) const;
};
