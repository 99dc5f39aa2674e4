#pragma once

#include <functional>
#include <initializer_list>

class QAccessibleEvent;
class QColor;
class QPainter;
class QPalette;
class QRect;
class QWidget;

// What keyboard and screen-reader users rely on across every window.
namespace accessibility {

// Once, after the application object exists (later calls do nothing):
// - a drop-down list is named by its label (its buddy, or the name set on
//   it), its value read as its value, not as its name;
// - the focus is marked by a ring round every control that takes the
//   keyboard, whenever it is there (not only after Tab), outside the
//   control, apart from the outline of a window's default button. Lists
//   and the report's text mark their focused row or their inside too.
void install();

// A screen reader reads a window's parts in the order it finds them among
// their parent's children, whatever order they were made in: this puts the
// controls (and texts) of each parent in the order given (reading order:
// line by line from the top, each line from the left), as setTabOrder()
// does for Tab. Each comes above the ones before it where they overlap.
void setReadingOrder(std::initializer_list<QWidget*> parts);

// Whether a screen reader listens (or a listener stands in for one): what
// is told is worth making only then.
bool listening();
// Tells the screen reader, and the listener if one is set, of a change.
void tell(QAccessibleEvent* event);
// Hears every event told, whether a screen reader listens or not (tests);
// an empty function removes it.
void setListener(std::function<void(QAccessibleEvent*)> listener);

// The focus mark: a ring of the palette's highlight colour just inside
// rect, `width` pixels thick; of another colour where the highlight's would
// not show (a selected row's text colour on that row).
constexpr int FocusWidth = 2;
void drawFocusRing(QPainter* painter, const QRect& rect, const QPalette& palette, int width = FocusWidth);
void drawFocusRing(QPainter* painter, const QRect& rect, const QColor& colour, int width = FocusWidth);

} // namespace accessibility
