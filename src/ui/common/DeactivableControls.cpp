#include "ui/common/DeactivableControls.h"

namespace {

// The three classes share these steps; only their bases differ.
template <typename Control>
void deActivate(Control& control, bool& locked)
{
    // Already locked: the control is disabled by us, and recording that would
    // keep it disabled after ReActivate (a forced refresh locks twice).
    // The control's own setting, not isEnabled(), which is also false while a
    // parent (a tab, the window) is disabled.
    if (!locked)
        control.OriginalStatus = !control.testAttribute(Qt::WA_ForceDisabled);
    control.setEnabled(false);
    control.DeActivateCalled = true;
    locked = true;
}

// Acts only while the control is locked: once its state is back, the user's
// changes are the state, and a second restore (a start that failed leaves the
// controls unlocked) must not undo them.
template <typename Control>
void reActivate(Control& control, bool& locked)
{
    if (!control.DeActivateCalled || !locked)
        return;
    control.setEnabled(control.OriginalStatus);
    locked = false;
}

} // namespace

void DeactivableCheckBox::Event_Open()
{
    DeActivateCalled = false;
    m_locked = false;
}

void DeactivableCheckBox::DeActivate() { deActivate(*this, m_locked); }
void DeactivableCheckBox::ReActivate() { reActivate(*this, m_locked); }

DeactivableEditField::DeactivableEditField(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!hasFocus())
            setCursorPosition(0);
    });
}

void DeactivableEditField::Event_Open()
{
    DeActivateCalled = false;
    m_locked = false;
}

void DeactivableEditField::DeActivate() { deActivate(*this, m_locked); }
void DeactivableEditField::ReActivate() { reActivate(*this, m_locked); }

void DeactivablePopupMenu::Event_Open()
{
    DeActivateCalled = false;
    m_locked = false;
    emit Open();
}

void DeactivablePopupMenu::DeActivate() { deActivate(*this, m_locked); }
void DeactivablePopupMenu::ReActivate() { reActivate(*this, m_locked); }
