// The shield's cursor over nested and exempt waits, offscreen. The dropping of
// real input is tested under an X server (tests/panels/tst_BusyInput.cpp).
#include "app/panels/BusyShield.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_BusyShield : public QObject
{
    Q_OBJECT

private slots:
    void cursorFollowsOutermostWait();
    void exemptWaitShowsNothing();
    void inputDuringWaitIsDropped();

private:
    static Qt::CursorShape shape()
    {
        return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                              : Qt::ArrowCursor;
    }
};

void tst_BusyShield::cursorFollowsOutermostWait()
{
    // Another part of the program's own override cursor stays beneath.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    {
        app::BusyShield shield;
        shield.setBusy(true);
        shield.setBusy(true);
        QCOMPARE(shape(), Qt::WaitCursor);
        shield.setBusy(false);
        QCOMPARE(shape(), Qt::WaitCursor);
        shield.setBusy(false);
        QCOMPARE(shape(), Qt::CrossCursor);
        // An end without a start pops nothing.
        shield.setBusy(false);
        QCOMPARE(shape(), Qt::CrossCursor);
        // A shield gone during a wait takes its cursor with it.
        shield.setBusy(true);
    }
    QCOMPARE(shape(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(!QApplication::overrideCursor());
}

void tst_BusyShield::exemptWaitShowsNothing()
{
    app::BusyShield shield;
    {
        const app::BusyShield::Exempt exempt(&shield);
        shield.setBusy(true);
        QVERIFY(!QApplication::overrideCursor());
        shield.setBusy(false);
    }
    shield.setBusy(true);
    QCOMPARE(shape(), Qt::WaitCursor);
    shield.setBusy(false);
    QVERIFY(!QApplication::overrideCursor());
}

void tst_BusyShield::inputDuringWaitIsDropped()
{
    app::BusyShield shield;
    QPushButton button("b");
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    shield.setBusy(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    shield.setBusy(false);
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(tst_BusyShield)
#include "tst_BusyShield.moc"
