#pragma once

// A main window connected to a fake terminal, and the images the tests feed it.

#include "FakeTerminal.h"
#include "Modal.h"
#include "TestUtil.h"
#include "app/MainWindow.h"
#include "wire/Wire.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace panelstest {

// A terminal image whose byte i is (i * 7 + seed) % 251, so neighbouring rows
// and the two images differ.
inline QByteArray pattern(int seed)
{
    QByteArray img(wire::kImgBytes, Qt::Uninitialized);
    for (int i = 0; i < img.size(); ++i)
        img[i] = char((qint64(i) * 7 + seed) % 251);
    return img;
}

// A raw image reply, optionally followed by the terminal closing the
// connection, which makes the next request fail at once.
inline FakeTerminal::Reply rawReply(const QByteArray& payload, bool closeAfter = false)
{
    FakeTerminal::Reply r;
    r.bytes = FakeTerminal::frame(payload);
    r.closeAfter = closeAfter;
    return r;
}

// The widget's own enabled flag, whatever its group says.
inline bool ownEnabled(const QWidget* w)
{
    return w->isEnabledTo(w->parentWidget());
}

struct ConnectedWindow
{
    std::unique_ptr<FakeTerminal> term;
    std::unique_ptr<MainWindow> window;

    // Builds, shows and connects the window; the log and the request list
    // start empty. False when the connection did not come up.
    bool open()
    {
        term = std::make_unique<FakeTerminal>();
        window = std::make_unique<MainWindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        child<QLineEdit>("watchPortEdit")->setText("0");
        child<QLineEdit>("ipEdit")->setText("127.0.0.1");
        child<QSpinBox>("portSpin")->setValue(term->port());
        term->enqueue(FakeTerminal::status(0)); // where to send messages (0x08)
        click("openBtn");
        if (child<QPushButton>("openBtn")->text() != QLatin1String("Refresh Connect"))
            return false;
        if (!QTest::qWaitFor([this] { return term->requests().size() == 1; }))
            return false;
        term->clearRequests();
        log()->clear();
        return true;
    }

    void close()
    {
        window.reset();
        term.reset();
    }

    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(window.get(), name);
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    void click(const char* name) const { testutil::click(window.get(), name); }
    QTextEdit* log() const { return window->hintLog(); }
    QStringList lines() const { return testutil::lines(log()); }

    // The command codes of the requests seen so far.
    QList<int> codes() const
    {
        QList<int> out;
        for (const QByteArray& f : term->requests())
            out << quint8(f.at(wire::kHeaderSize));
        return out;
    }
};

} // namespace panelstest
