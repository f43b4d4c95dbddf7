#pragma once

// The tour's program, in two files that run as one: the window and the
// connection (tst_Tour.cpp: connect, the preview, palm height, users, pushed
// messages, disconnect) and the settings and the data (TourSettings.cpp: system
// information, the configuration documents, the clock, the factory settings,
// the access records, the QR codes). Here the helpers the steps share and the
// test class, whose slots run in their declaration order.

#include "Modal.h"
#include "SimProcess.h"
#include "TestUtil.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace tour {

inline const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
constexpr int kRecordsPerMonth = 4000; // more than one page of an export
constexpr int kWaitMs = 10000;

inline QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

// Replaces what a line edit or spin box shows by typed text.
inline void type(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    for (const QChar c : text) {
        // QTest knows keys for ASCII only; other characters arrive as key text.
        if (c.unicode() < 0x80)
            QTest::keyClick(field, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Answers the next modal widget; it is closed when the answer returns, also
// after a failed check, so that a failure never leaves the tour waiting.
inline void answerModal(std::function<void(QWidget*)> answer)
{
    testutil::whenModal([answer](QWidget* w) {
        const QPointer<QWidget> dialog = w;
        const auto closeIt = qScopeGuard([dialog] {
            if (dialog && dialog->isVisible())
                dialog->close();
        });
        answer(w);
    });
}

// Types into an input dialog's only field and confirms with Return.
inline void answerInput(QWidget* w, const QString& text)
{
    QWidget* field = w->findChild<QSpinBox*>();
    if (!field)
        field = w->findChild<QLineEdit*>();
    QVERIFY(field);
    type(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// A modal widget opened while another one is being answered. whenModal's
// poller is inside that answer and cannot fire again, so each such answer
// polls on a timer of its own; it gives up after kWaitMs.
inline int& nestedPending()
{
    static int n = 0;
    return n;
}

inline void answerNestedModal(std::function<void(QWidget*)> answer)
{
    QPointer<QWidget> outer = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    auto elapsed = std::make_shared<int>(0);
    ++nestedPending();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* w = QApplication::activeModalWidget();
        *elapsed += timer->interval();
        const bool found = w && w != outer && w->isVisible();
        if (!found && *elapsed < kWaitMs)
            return;
        timer->stop();
        timer->deleteLater();
        --nestedPending();
        if (!found)
            return;
        const QPointer<QWidget> dialog = w;
        answer(w);
        if (dialog && dialog->isVisible())
            dialog->close();
    });
    timer->start(20);
}

// Names the file in an open or save dialog by typing it, and accepts.
inline void chooseFile(QWidget* w, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY(dialog);
    // An operator types once the name field has the focus. Typed into a field
    // without it, every folder of the path stays selected, and Return opens
    // the folder; Qt 6 gives a new dialog the focus after its first events.
    auto* name = testutil::child<QLineEdit>(dialog, "fileNameEdit");
    QTRY_VERIFY(name->hasFocus());
    type(name, path);
    QTest::keyClick(dialog, Qt::Key_Return);
}

inline void whenFileDialog(const QString& path)
{
    answerModal([path](QWidget* w) { chooseFile(w, path); });
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A configuration document with one member of one block replaced.
inline QByteArray withMember(
    const QByteArray& doc, const QString& block, const QString& member, int value)
{
    QJsonObject root = QJsonDocument::fromJson(doc).object();
    QJsonObject inner = root.value(block).toObject();
    inner.insert(member, value);
    root.insert(block, inner);
    return QJsonDocument(root).toJson();
}

inline bool sameDocument(const QByteArray& a, const QByteArray& b)
{
    return QJsonDocument::fromJson(a) == QJsonDocument::fromJson(b);
}

// What follows the prefix in the first line that starts with it.
inline QString after(const QStringList& lines, const QString& prefix)
{
    for (const QString& l : lines) {
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    }
    return QString();
}

} // namespace tour

class tst_Tour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void connectToTerminal();
    void previewAndSave_data();
    void previewAndSave();
    void palmHeight();
    void usersAndModes();
    void getSettings();
    void configDocuments_data();
    void configDocuments();
    void clockAndCorrection();
    void factorySettings();
    void accessRecords();
    void qrCodes();
    void pushedMessages();
    void disconnectFromTerminal();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_window.get(), name);
    }
    void click(const char* button) { testutil::click(m_window.get(), button); }
    // The hint log's lines since the last call; the log is then cleared with
    // its own button.
    QStringList take()
    {
        const QStringList lines = testutil::lines(m_window->hintLog());
        click("clearInfoTextBtn");
        return lines;
    }
    QStringList watchLines() const { return testutil::lines(child<QTextEdit>("watchText")); }
    // Opens the dialog behind `button` and hands it to `drive`; the dialog is
    // closed when `drive` returns, also after a failed check.
    void withDialog(const char* button, std::function<void(QWidget*)> drive)
    {
        tour::answerModal(drive);
        click(button);
    }
    QStringList userList()
    {
        take();
        click("getUserListBtn");
        return take();
    }
    // A file the tour wrote, to check and to remove at the end.
    QString wrote(const QString& path)
    {
        if (!m_written.contains(path))
            m_written << path;
        return path;
    }

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_work; // files the operator brings, such as edited documents
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_written;
    int m_userId = 0;
    QString m_serial;
    quint16 m_watchPort = 0;
};
