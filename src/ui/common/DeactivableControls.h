#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

// Option controls that the main window locks while the daemon runs and gives
// back afterwards exactly as they were, enabled or not, without working out
// again which option enables which control.
//
// DeActivate() records the enabled state and disables the control; a further
// DeActivate() while it is still locked records nothing, so the state from
// before the first lock survives. ReActivate() puts the recorded state back
// while the control is locked, and only then: a second ReActivate() leaves
// whatever was changed since the first alone.
// The owning window calls Event_Open() once the control is created and set up.

class DeactivableCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    bool OriginalStatus = false;
    bool DeActivateCalled = false;

    void Event_Open();
    void DeActivate();
    void ReActivate();

private:
    bool m_locked = false;
};

class DeactivableEditField : public QLineEdit
{
    Q_OBJECT
public:
    // A text the program puts in (the preferences, a chosen identity) shows
    // from its start, as the user reads it, however long it is.
    explicit DeactivableEditField(QWidget* parent = nullptr);

    bool OriginalStatus = false;
    bool DeActivateCalled = false;

    void Event_Open();
    void DeActivate();
    void ReActivate();

private:
    bool m_locked = false;
};

class DeactivablePopupMenu : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    bool DeActivateCalled = false;
    bool OriginalStatus = false;

    // Clears DeActivateCalled, then raises Open().
    void Event_Open();
    void DeActivate();
    void ReActivate();

signals:
    void Open();

private:
    bool m_locked = false;
};
