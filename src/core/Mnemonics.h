#pragma once

#include <QString>
#include <QStringList>

// The letters that open a menu with Alt, or choose an item in an open menu,
// marked in the texts as the toolkit reads them ("&File"). The words shown
// stay as they are: only the marks are added.
namespace Mnemonics {

// The texts of one menu (or of the menu bar's titles), each with a letter
// of its own where one is left: the first free letter that begins a word,
// else the first free letter. A "&" of the text itself is kept as one.
// Separators ("-") and empty texts get none.
QStringList assign(const QStringList& texts);

// A text as shown, its mark taken out ("&File" -> "File", "a && b" -> "a & b").
QString shown(const QString& text);

// The letter marked in a text, lower case; a null QChar when none.
QChar letter(const QString& text);

} // namespace Mnemonics
