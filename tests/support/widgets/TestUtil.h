#pragma once

// Small helpers shared by the widget and link tests.

#include <QByteArray>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTextEdit>

namespace testutil {

// The lines of a hint log or listening panel, as a user reads them.
inline QStringList lines(const QTextEdit* edit)
{
    const QString text = edit->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child of `parent` with that object name; a test cannot go on without it.
template <typename T> T* child(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

// Clicks the push button of `parent` with that object name, as the mouse does.
inline void click(const QObject* parent, const char* button)
{
    QTest::mouseClick(child<QPushButton>(parent, button), Qt::LeftButton);
}

} // namespace testutil
