/*
 * Turns the daemon's output into a PluginDescription and writes its texts into the plug-in drawer.
 * It loads the XML that starts at the declaration with pugixml and picks texts out by XPath. parse
 * fills the fields once, and writeTo only reads them, so a description can be shown again without
 * parsing. Every text passes through bounded and every list is cut to MaxEntries before it is
 * stored. Absent elements come back as pugixml null nodes, whose children are null and whose
 * values are empty, so they end as missing().
 */
#include "ui/plugins/PluginDescription.h"

#include "core/LocalizationModule.h"
#include "ui/plugins/WindowPlugInInfo.h"

#include <QScrollBar>
#include <QTextEdit>

#include <pugixml.hpp>

#include <exception>

namespace {

// Runs an absolute path query; an invalid query matches nothing.
pugi::xpath_node_set select(const pugi::xml_document& doc, const QString& query)
{
    // pugixml reports a malformed query by throwing xpath_exception, a std::exception; catching it
    // turns a bad predicate into no match.
    try {
        const QByteArray utf8 = query.toUtf8();
        return doc.select_nodes(utf8.constData());
    } catch (const std::exception&) {
        return {};
    }
}

pugi::xml_node first(const pugi::xml_document& doc, const QString& query)
{
    const pugi::xpath_node_set found = select(doc, query);
    // A null node when nothing matches, which callers may still query.
    return found.empty() ? pugi::xml_node() : found.first().node();
}

// The value of the element's first child node, or "N/A" when the element is
// missing or holds no text; a long one is cut.
QString textOf(const pugi::xml_node& element)
{
    // The text of <name>Foo</name> is the value of its character-data child. An element whose
    // first child is another element has an empty value and so also reads as N/A.
    const QString text = PluginDescription::bounded(QString::fromUtf8(element.first_child().value()));
    return text.isEmpty() ? PluginDescription::missing() : text;
}

QString textOf(const pugi::xml_document& doc, const QString& query)
{
    return textOf(first(doc, query));
}

int entriesOf(const pugi::xml_document& doc, const QString& query)
{
    int count = 0;
    // Only element children count, so whitespace, text and comments between entries are skipped; a
    // missing list counts 0.
    for (pugi::xml_node child = first(doc, query).first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            ++count;
    return count;
}

pugi::xml_node childElement(const pugi::xml_node& parent, int index)
{
    int seen = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && ++seen == index)
            return child;
    return {};
}

// The first `count` child elements of a list's element that bear the entry's
// name, in one pass (the i-th of them is what "entry[i]" selects).
QList<pugi::xml_node> entryElements(const pugi::xml_node& list, const char* entry, int count)
{
    QList<pugi::xml_node> found;
    // Only children named entry are taken, while entriesOf counts elements of every name, so the
    // list may be shorter than the count.
    for (pugi::xml_node child = list.child(entry); child && found.size() < count;
         child = child.next_sibling(entry))
        found << child;
    return found;
}

// The first description that matches the user's language, else the fallback
// one, else "N/A".
QString chooseDescription(const pugi::xml_document& doc, const QString& path, const QString& language,
                          const QString& fallback)
{
    for (const QString& predicate : {language, fallback}) {
        // With path /plugin/descriptions/description and the predicate @lang="en", the query is
        // /plugin/descriptions/description[@lang="en"]. The fallback predicate is tried only when
        // the language one finds nothing.
        const pugi::xpath_node_set found = select(doc, path + QLatin1Char('[') + predicate + QLatin1Char(']'));
        if (!found.empty())
            return PluginDescription::clean(textOf(found.first().node()));
    }
    return PluginDescription::missing();
}

} // namespace

QString PluginDescription::clean(const QString& text)
{
    QString result = text;
    // Line feeds go before each <br/> becomes one, or the line ends just made would be dropped
    // too: "a\nb<br/>c" becomes "ab\nc".
    result.remove(QLatin1Char('\n'));
    result.replace(QStringLiteral("<br/>"), QStringLiteral("\n"), Qt::CaseInsensitive);
    return result;
}

QString PluginDescription::bounded(const QString& text)
{
    if (text.size() <= MaxTextLength)
        return text;
    // A text of MaxTextLength + 1 characters keeps its first MaxTextLength and gains a single "…".
    return text.left(MaxTextLength) + QString(QChar(0x2026));
}

PluginDescription PluginDescription::parse(const QString& output)
{
    return parse(output, LocalizationModule::XML_QueryLanguageAttribute(),
                 LocalizationModule::XML_QueryLanguageAttributeDefault());
}

PluginDescription PluginDescription::parse(const QString& output, const QString& languagePredicate,
                                           const QString& fallbackPredicate)
{
    PluginDescription d;
    const qsizetype start = output.indexOf(QStringLiteral("<?xml version="));
    if (start < 0)
        return d;
    const QByteArray xml = output.mid(start).toUtf8();
    pugi::xml_document doc;
    // parse_declaration keeps the <?xml?> node, but document_element() still returns the first
    // element, which must be <plugin>. UTF-8 is forced to match the bytes just made.
    const pugi::xml_parse_result loaded =
        doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default | pugi::parse_declaration,
                        pugi::encoding_utf8);
    if (!loaded || !doc.document_element() || QByteArray(doc.document_element().name()) != "plugin")
        return d;
    d.valid = true;

    d.name = textOf(doc, QStringLiteral("/plugin/name"));
    d.version = textOf(doc, QStringLiteral("/plugin/version"));
    d.requireVersion = textOf(doc, QStringLiteral("/plugin/require_version"));
    d.license = textOf(doc, QStringLiteral("/plugin/license"));
    d.url = textOf(doc, QStringLiteral("/plugin/url"));
    d.homepage = textOf(doc, QStringLiteral("/plugin/homepage"));

    // One row per element of the list; a row whose entry is missing shows "N/A".
    const int authors = entriesOf(doc, QStringLiteral("/plugin/authors"));
    // Rows follow the element count. So a list of three elements, two of them <author>, gives a
    // third row whose node is null and whose name and contact both read N/A.
    const QList<pugi::xml_node> authorNodes =
        entryElements(first(doc, QStringLiteral("/plugin/authors")), "author", qMin(authors, MaxEntries));
    for (int i = 0; i < qMin(authors, MaxEntries); ++i) {
        const pugi::xml_node author = authorNodes.value(i);
        d.authors.append({textOf(author.child("name")), textOf(author.child("contact"))});
    }
    // 130 authors give 100 rows and moreAuthors 30; 40 authors give 40 rows and 0.
    d.moreAuthors = qMax(0, authors - MaxEntries);

    const int domains = entriesOf(doc, QStringLiteral("/plugin/domains"));
    const QList<pugi::xml_node> domainNodes =
        entryElements(first(doc, QStringLiteral("/plugin/domains")), "domain", qMin(domains, MaxEntries));
    for (int i = 0; i < qMin(domains, MaxEntries); ++i)
        d.domains.append(textOf(domainNodes.value(i)));
    d.moreDomains = qMax(0, domains - MaxEntries);

    // The description is looked up only when the list has an element; otherwise description stays
    // empty and writeTo skips the section.
    d.hasDescriptions = entriesOf(doc, QStringLiteral("/plugin/descriptions")) > 0;
    if (d.hasDescriptions)
        d.description = chooseDescription(doc, QStringLiteral("/plugin/descriptions/description"),
                                          languagePredicate, fallbackPredicate);

    const pugi::xml_node parameters = first(doc, QStringLiteral("/plugin/parameters"));
    const int count = entriesOf(doc, QStringLiteral("/plugin/parameters"));
    d.moreParameters = qMax(0, count - MaxEntries);
    // i runs from 1 because childElement and the XPath position parameter[i] both count from 1.
    // Each parameter costs one or two XPath queries over the whole document.
    for (int i = 1; i <= qMin(count, MaxEntries); ++i) {
        const pugi::xml_attribute name = childElement(parameters, i).attribute("name");
        const QString path = QStringLiteral("/plugin/parameters/parameter[%1]/descriptions/description").arg(i);
        d.parameters.append({name.empty() ? missing() : bounded(QString::fromUtf8(name.value())),
                             chooseDescription(doc, path, languagePredicate, fallbackPredicate)});
    }
    return d;
}

void PluginDescription::writeTo(WindowPlugInInfo* drawer, bool compatible) const
{
    QTextEdit* text = drawer->EditFieldInfo();
    // An invalid description replaces the whole text with the parse message and writes nothing
    // else.
    if (!valid) {
        text->setPlainText(LocalizationModule::XML_MessaggioErroreParse());
        return;
    }
    namespace L = LocalizationModule;
    const QString end = QStringLiteral("\n");
    const QString none;
    auto spacer = [&](int size) { drawer->AddInfo(none, end, size, size); };
    // "… (+N)" after a list that was cut.
    auto moreRow = [&](int more) {
        if (more > 0)
            drawer->AddInfo(QStringLiteral("> "), QString(QChar(0x2026)) + QStringLiteral(" (+%1)").arg(more) + end,
                            11, 10);
    };

    text->clear();
    drawer->AddInfo(L::XML_LabelNomePlugin(), name + end, 16, 16);
    spacer(2);
    drawer->AddInfo(L::XML_LabelVersionePlugin(), version + end, 11, 12);
    spacer(10);
    if (compatible)
        drawer->AddInfo(L::XML_LabelVersioneMinima(), requireVersion + end, 10, 11);
    else
        drawer->AddInfo(L::XML_LabelVersioneMinima(), requireVersion + end + L::XML_MessaggioErroreVersione() + end,
                        10, 11, QColor(255, 0, 0));
    spacer(10);
    drawer->AddInfo(L::XML_LabelLicenzaPlugin(), license + end, 11, 10);
    drawer->AddInfo(L::XML_LabelURLPlugin(), url + end, 11, 10);
    drawer->AddInfo(L::XML_LabelHomePagePlugin(), homepage + end, 11, 10);
    spacer(10);

    // Each list section, heading included, is written only when it has rows, but the spacer after
    // it is written either way.
    if (!authors.isEmpty()) {
        drawer->AddInfo(L::XML_LabelAutoriPlugin(), end, 11, 10);
        for (const Author& author : authors)
            drawer->AddInfo(QStringLiteral("> "), author.name + QStringLiteral(" [") + author.contact
                                                      + QStringLiteral("]") + end, 11, 10);
        moreRow(moreAuthors);
    }
    spacer(10);

    if (!domains.isEmpty()) {
        drawer->AddInfo(L::XML_LabelDominiPlugin(), end, 11, 10);
        for (const QString& domain : domains)
            drawer->AddInfo(QStringLiteral("> "), domain + end, 11, 10);
        moreRow(moreDomains);
    }
    spacer(10);

    if (hasDescriptions) {
        drawer->AddInfo(L::XML_LabelDescrizionePlugin(), end, 11, 10);
        drawer->AddInfo(none, description + end, 11, 10);
    }
    spacer(10);

    if (!parameters.isEmpty()) {
        drawer->AddInfo(L::XML_LabelParametriPlugin(), end, 11, 10);
        for (const Parameter& parameter : parameters)
            drawer->AddInfo(parameter.name + QStringLiteral(": "), parameter.description + end, 11, 10);
        moreRow(moreParameters);
    }

    // Set back to the top after all rows are added, so the drawer opens at the name.
    text->verticalScrollBar()->setValue(0);
}
