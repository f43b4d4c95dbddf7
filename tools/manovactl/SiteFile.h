#pragma once

// A site: the terminals of one place, in a text file a person edits, in
// QSettings' INI syntax, one section per terminal:
//
//     ; the front building
//     [door-1]
//     host=192.168.31.5
//     port=20086
//     groups=front,ground-floor
//     listen-port=60086
//
// The file is read strictly (QSettings would merge a repeated section and
// take the last of a repeated key without a word): everything accepted reads
// the same through QSettings, and anything else is refused with the file, the
// line and what is wrong. Qt Core only.

#include "tools/manovactl/Session.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace ctl::site {

// The most a site file may hold: far more than the terminals of any site.
constexpr qint64 kFileLimit = 4 << 20;

struct Terminal
{
    QString name; // the section's name
    QString host;
    quint16 port = kDefaultPort;
    QStringList groups;
    quint16 listenPort = 0; // 0: none given
    int line = 0; // the line of its section
};

struct Site
{
    QString path;
    QVector<Terminal> terminals; // in the file's order
};

// Whether `name` may name a terminal or a group: ASCII letters, digits, '.',
// '_' and '-', starting with a letter or a digit, at most 64 characters. Such
// a name is safe in a file name, a tab-separated column and a CSV field.
bool isName(const QString& name);

// Reads the site file's bytes; false with `error` ("site.ini:12: ..."),
// naming the path, the line and what is wrong.
bool parseSite(const QString& path, const QByteArray& bytes, Site* out, QString* error);

// The terminals that `only` names ("door-1,front": names and groups,
// comma-separated; empty: all), in the site's order. False with `error` for
// a name that is neither a terminal's nor a group's.
bool choose(const Site& site, const QString& only, QVector<Terminal>* chosen, QString* error);

} // namespace ctl::site
