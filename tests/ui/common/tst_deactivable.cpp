/*
 * Tests the lock and restore bookkeeping shared by DeactivableCheckBox, DeactivableEditField and
 * DeactivablePopupMenu. play runs a space-separated script on a fresh control that has had
 * Event_Open, then reads back its enabled state, OriginalStatus and DeActivateCalled. sequences
 * plays each data row on all three classes and expects the same outcome from each. The remaining
 * tests check three things: the enabled state of a disabled parent is not recorded as the
 * control's own, a lock leaves values and signals alone, and the pop-up clears its flag before it
 * emits Open.
 */
#include "ui/common/DeactivableControls.h"

#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace {

// The three values play reads after the last step.
struct Outcome {
    bool enabled;
    bool originalStatus;
    bool deActivateCalled;
};

// Plays a script on a freshly opened control: "D" DeActivate, "R" ReActivate,
// "on"/"off" another piece of code enabling or disabling it, "open" a new opening.
template <typename Control>
Outcome play(const QString& script)
{
    // Each call builds its own control, so rows and classes share no state.
    Control control;
    control.Event_Open();
    // SkipEmptyParts makes the "" script play no steps and ignores extra spaces.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("D"))
            control.DeActivate();
        else if (step == QLatin1String("R"))
            control.ReActivate();
        else if (step == QLatin1String("on"))
            control.setEnabled(true);
        else if (step == QLatin1String("off"))
            control.setEnabled(false);
        else if (step == QLatin1String("open"))
            control.Event_Open();
        else
            qFatal("unknown step %s", qPrintable(step));
    }
    return {control.isEnabled(), control.OriginalStatus, control.DeActivateCalled};
}

} // namespace

class TestDeactivable : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("originalStatus");
        QTest::addColumn<bool>("deActivateCalled");

        QTest::newRow("fresh") << "" << true << false << false;
        QTest::newRow("R without D keeps enabled") << "R" << true << false << false;
        QTest::newRow("R without D keeps disabled") << "off R" << false << false << false;
        QTest::newRow("D locks") << "D" << false << true << true;
        QTest::newRow("D R restores enabled") << "D R" << true << true << true;
        // "off D R": off disables the control, D records false as the original status, and R
        // restores false.
        QTest::newRow("D on disabled records false") << "off D R" << false << false << true;
        // The second D must not overwrite the recorded true with the locked, disabled state.
        // Otherwise R would leave the control disabled.
        QTest::newRow("D D R restores the state before the first lock") << "D D R" << true << true << true;
        QTest::newRow("D D D R") << "D D D R" << true << true << true;
        QTest::newRow("D D R on a disabled control") << "off D D R" << false << false << true;
        QTest::newRow("change while locked is not recorded") << "D on D R" << true << true << true;
        // R restores the recorded false, undoing the "on" made while the control was locked.
        QTest::newRow("change while locked is overwritten") << "off D on R" << false << false << true;
        QTest::newRow("R twice") << "D R R" << true << true << true;
        // After the first R, a second R does not apply the record again, so the "off" between them
        // stays.
        QTest::newRow("R twice keeps a change between") << "D R off R" << false << true << true;
        QTest::newRow("R twice keeps an enabling between") << "off D R on R" << true << false << true;
        QTest::newRow("lock after a restore records afresh") << "D R off D R" << false << false << true;
        // "open" clears DeActivateCalled, so the R after it does nothing and the control stays
        // disabled, while OriginalStatus still holds true.
        QTest::newRow("new opening forgets the lock") << "D open R" << false << true << false;
        QTest::newRow("new opening then lock records afresh") << "off D open on D R" << true << true << true;
    }
    void sequences()
    {
        QFETCH(QString, script);
        QFETCH(bool, enabled);
        QFETCH(bool, originalStatus);
        QFETCH(bool, deActivateCalled);

        // The same script is played once for each of the three classes.
        const Outcome outcomes[] = {play<DeactivableCheckBox>(script), play<DeactivableEditField>(script),
                                    play<DeactivablePopupMenu>(script)};
        const char* classes[] = {"DeactivableCheckBox", "DeactivableEditField", "DeactivablePopupMenu"};
        // classes[i] names the failing class in the message.
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(outcomes[i].enabled == enabled, classes[i]);
            QVERIFY2(outcomes[i].originalStatus == originalStatus, classes[i]);
            QVERIFY2(outcomes[i].deActivateCalled == deActivateCalled, classes[i]);
        }
    }

    // The status loop may lock while the whole tab is disabled; the control's
    // own setting is what comes back.
    void disabledParentDoesNotLeakIntoTheRecord()
    {
        QWidget tab;
        auto* field = new DeactivableEditField(&tab);
        field->Event_Open();
        // With the tab disabled the field reads as disabled. The test expects it to come back
        // enabled once the tab is, so the record must not take the parent's state.
        tab.setEnabled(false);
        field->DeActivate();
        field->ReActivate();
        tab.setEnabled(true);
        QVERIFY(field->isEnabled());
    }

    void lockLeavesValuesAlone()
    {
        DeactivableCheckBox box;
        box.Event_Open();
        box.setChecked(true);
        DeactivableEditField field;
        field.Event_Open();
        field.setText(QStringLiteral("2000"));
        DeactivablePopupMenu menu;
        menu.addItems({QStringLiteral("a"), QStringLiteral("b")});
        menu.Event_Open();
        menu.setCurrentIndex(1);

        // The spy is attached after setChecked(true), so only toggles during the lock and the
        // restore are counted.
        QSignalSpy toggled(&box, &QCheckBox::toggled);
        box.DeActivate();
        field.DeActivate();
        menu.DeActivate();
        box.ReActivate();
        field.ReActivate();
        menu.ReActivate();
        QVERIFY(box.isChecked());
        QCOMPARE(toggled.count(), 0);
        QCOMPARE(field.text(), QStringLiteral("2000"));
        QCOMPARE(menu.currentIndex(), 1);
    }

    void popupRaisesOpenAfterClearingTheFlag()
    {
        DeactivablePopupMenu menu;
        // DeActivate sets the flag even before any Event_Open.
        menu.DeActivate();
        QVERIFY(menu.DeActivateCalled);

        QList<bool> flagSeen;
        // The slot reads the flag at the moment of emission. Seeing false proves the flag was
        // cleared before Open was emitted.
        connect(&menu, &DeactivablePopupMenu::Open, this, [&] { flagSeen << menu.DeActivateCalled; });
        menu.Event_Open();
        QCOMPARE(flagSeen, QList<bool>{false});
        // A second Event_Open emits again, even though the flag is already false.
        menu.Event_Open();
        QCOMPARE(flagSeen.size(), 2);

        // With no slot connected, Event_Open still clears the flag.
        DeactivablePopupMenu silent;   // no handler bound
        silent.Event_Open();
        QVERIFY(!silent.DeActivateCalled);
    }
};

QTEST_MAIN(TestDeactivable)
#include "tst_deactivable.moc"
