#pragma once

// tst_Site: manovactl --site against simulator processes on loopback, each
// terminal on an address of its own (127.0.0.N). One program in several
// files by theme (tst_Site.cpp: commands on sites of several shapes and the
// site file; SiteOutputCases, SiteHealthCases, SiteRosterCases,
// SiteListenCases): the cases share the site that initTestCase starts once
// (five simulators and a silent address on 127.0.0.2 to 127.0.0.7) and the
// further addresses the later cases take one by one; as several programs,
// each would start the site again, and they would have to share out the
// loopback addresses.

#include "ProgramRun.h"
#include "SimProcess.h"
#include "link/CmdClient.h"
#include "tools/manovactl/SiteFile.h"
#include "tools/manovactl/SiteOutput.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>

const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
const QString kCtl = QStringLiteral(MANOVACTL_PATH);

using Run = ProgramRun;

QString thisMonth();

// The terminal names in a site command's standard output, with how many
// lines, rows or elements each has.
std::map<QString, int> terminalsIn(const QByteArray& out, const QString& form);

class tst_Site : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsOnSites_data();
    void commandsOnSites();
    void siteFileErrors_data();
    void siteFileErrors();
    void siteFileReadsAsQSettingsDoes_data();
    void siteFileReadsAsQSettingsDoes();
    void outputOfSeveralTerminals_data();
    void outputOfSeveralTerminals();
    void filePatterns_data();
    void filePatterns();
    void interruptKeepsCompleteFiles();
    void healthFlags_data();
    void healthFlags();
    void healthCountsRecords_data();
    void healthCountsRecords();
    void healthNamesEveryTerminal_data();
    void healthNamesEveryTerminal();
    void tablesHaveHeaders_data();
    void tablesHaveHeaders();
    void everyFormOnASite();
    void rosterDiffAndPush();
    void rosterErrors_data();
    void rosterErrors();
    void rosterPushStopsWhenFull();
    void listenNamesEachTerminal();
    void listenTellsLateAndRebootedTerminals();
    void slowLinkReadsWhole();

private:
    struct Terminal
    {
        QString address;
        std::unique_ptr<SimProcess> sim; // none: nothing listens there
        quint16 port = 0;
        QString groups;
    };

    // Starts a simulator for terminal `name` on `address`.
    bool startSim(const QString& name, const QString& address, const QStringList& args,
        const QString& groups = {});
    // A site file of these terminals (`extra` appended), in the test's folder.
    QString siteFile(const QStringList& names, const QByteArray& extra = {});
    Run ctl(const QStringList& args, int timeoutMs = 60000);
    // The same under a pseudo-terminal: standard error's lines are in `out`.
    Run ctlOnTerminal(const QStringList& args);
    QString rosterFile(const QByteArray& csv);

    QTemporaryDir m_dir;
    QTcpServer m_silent; // accepts connections and never answers ("s")
    std::map<QString, Terminal> m_terminals;
    int m_files = 0;
};
