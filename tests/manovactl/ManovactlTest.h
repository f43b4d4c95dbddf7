#pragma once

// tst_Manovactl: manovactl as a script runs it, the program against the
// simulator process, its standard output, standard error and exit code. One
// program in several files by theme (tst_Manovactl.cpp: the families of
// commands, usage errors, no terminal; ManovactlHelpCases, ManovactlLinkCases,
// ManovactlFileCases): every case runs against one fixture that initTestCase
// prepares once (the simulator with 3005 records a month, the two
// configuration documents it sends, a FIFO, a folder in a file's place and a
// taken port); as several programs, each would prepare it again.

#include "FakeTerminal.h"
#include "ProgramRun.h"
#include "RecordPages.h"
#include "SimProcess.h"
#include "listen/WatchServer.h"
#include "tools/manovactl/Commands.h"
#include "tools/manovactl/RecordText.h"
#include "wire/Wire.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
const QString kCtl = QStringLiteral(MANOVACTL_PATH);

using Run = ProgramRun;

// Runs manovactl; with `shell`, through sh -c "<shell>; exec manovactl ..."
// (a limit for the run). Events are processed meanwhile, so that a terminal in
// this process answers.
Run runCtl(quint16 port, const QStringList& args, const QString& shell = QString());
// Runs manovactl under a pseudo-terminal: standard error's lines are in `out`.
Run runCtlOnTerminal(quint16 port, const QStringList& args);
QString lastMonth();
// A record with the given kind and texts at their offsets.
QByteArray record(quint8 kind, const QList<QByteArray>& texts);

class tst_Manovactl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void families_data();
    void families();
    void csvQuoting_data();
    void csvQuoting();
    void usageErrorSendsNothing_data();
    void usageErrorSendsNothing();
    void noTerminal_data();
    void noTerminal();
    void helpKeepsWordsWhole();
    void manAndCompletionFollowTheTable();
    void tableEntriesAreWhole();
    void debugLinesOnlyWhenAsked_data();
    void debugLinesOnlyWhenAsked();
    void listenPrintsPushedMessage();
    void listenTellsRebootedTerminalAgain();
    void writesWholeFiles_data();
    void writesWholeFiles();
    void clockYears_data();
    void clockYears();
    void clockLocalTime_data();
    void clockLocalTime();
    void infoJsonIsJson_data();
    void infoJsonIsJson();
    void trickleEndsTheWait_data();
    void trickleEndsTheWait();
    void lateReplyExportIsWhole();
    void cLocaleIsUtf8();
    void listenShowsEveryText_data();
    void listenShowsEveryText();
    void usersListIsWhole_data();
    void usersListIsWhole();
    void silentTerminalSaysWhatFailed_data();
    void silentTerminalSaysWhatFailed();
    void configSetChecksKind_data();
    void configSetChecksKind();
    void exportInterrupted_data();
    void exportInterrupted();
    void readableOnATerminal_data();
    void readableOnATerminal();

private:
    SimProcess m_sim { kSim };
    SimProcess m_crowded { kSim }; // a user list of 2.1 MB, started by its test
    QTemporaryDir m_dir;
    // Holds a port, so that listen finds it taken.
    QTcpServer m_taken;
};
