#pragma once

// Shared by the configuration tests: a command client connected to a scripted
// fake terminal, a hint log, and the value a document widget shows.

#include "FakeTerminal.h"
#include "Modal.h"
#include "TestUtil.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

namespace cfgtest {

struct Link
{
    std::unique_ptr<QTextEdit> hint = std::make_unique<QTextEdit>();
    std::unique_ptr<FakeTerminal> term = std::make_unique<FakeTerminal>();
    std::unique_ptr<CmdClient> client = std::make_unique<CmdClient>();

    Link() { hintlog::attach(client.get(), &CmdClient::hintLine, hint.get()); }

    bool connect()
    {
        if (!client->connectDevice("127.0.0.1", term->port()))
            return false;
        hint->clear();
        return QTest::qWaitFor([this] { return term->hasPeer(); });
    }
    QStringList lines() const { return testutil::lines(hint.get()); }
    // The payload (after the command code) of the last request.
    QByteArray lastPayload() const { return term->lastRequest().mid(6); }
};

// A combo box's index, a spin box's value, a time edit's minutes after midnight
// or a line edit's text, as text.
inline QString shown(const QWidget* w)
{
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return QString::number(c->currentIndex());
    if (auto* s = qobject_cast<const QSpinBox*>(w))
        return QString::number(s->value());
    if (auto* t = qobject_cast<const QTimeEdit*>(w))
        return QString::number(t->time().hour() * 60 + t->time().minute());
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return QStringLiteral("<no value widget>");
}

// "member=value" for every named widget of `names` under `root`.
inline QStringList shownValues(const QWidget* root, const QStringList& names)
{
    QStringList out;
    for (const QString& n : names) {
        const QWidget* w = root->findChild<QWidget*>(n);
        out << n + QLatin1Char('=') + (w ? shown(w) : QStringLiteral("<missing>"));
    }
    return out;
}

inline QStringList memberNames(const QStringList& assignments)
{
    QStringList names;
    for (const QString& a : assignments)
        names << a.section(QLatin1Char('='), 0, 0);
    return names;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

} // namespace cfgtest
