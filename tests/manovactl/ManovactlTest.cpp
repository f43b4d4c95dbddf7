// tst_Manovactl's fixture and the helpers its cases share (ManovactlTest.h).

#include "ManovactlTest.h"

Run runCtl(quint16 port, const QStringList& args, const QString& shell)
{
    QProcess p;
    const QStringList ctlArgs
        = QStringList { "--host", "127.0.0.1", "--port", QString::number(port) } + args;
    if (shell.isEmpty())
        return runProgram(p, kCtl, ctlArgs);
    return runProgram(
        p, "/bin/sh", QStringList { "-c", shell + "; exec \"$0\" \"$@\"", kCtl } + ctlArgs);
}

Run runCtlOnTerminal(quint16 port, const QStringList& args)
{
    QProcess p;
    const QStringList command = underTerminal(
        kCtl, QStringList { "--host", "127.0.0.1", "--port", QString::number(port) } + args);
    return runProgram(p, command.first(), command.mid(1));
}

QString lastMonth()
{
    return QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM"));
}

QByteArray record(quint8 kind, const QList<QByteArray>& texts)
{
    QByteArray r(wire::kRecordSize, '\0');
    r[wire::kRecordKindOffset] = char(kind);
    const int offsets[] = { wire::kRecordText1Offset, wire::kRecordText2Offset,
        wire::kRecordText3Offset, wire::kRecordText4Offset };
    for (int i = 0; i < 4; ++i)
        std::memcpy(r.data() + offsets[i], texts[i].constData(), size_t(texts[i].size()));
    return r;
}

void tst_Manovactl::initTestCase()
{
    QVERIFY2(m_sim.start({ "--records-per-month", "3005", "--enroll-ms", "100" }),
        qPrintable(m_sim.errorString()));
    QVERIFY(m_dir.isValid());
    QFile list(m_dir.filePath("list.cfg"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[1, 2]");
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath("pipe")).constData(), 0600) == 0);
    // The two configuration documents as the simulator sends them.
    for (const char* kind : { "output", "vendor" }) {
        const Run r = runCtl(m_sim.port(),
            { "config", "get", kind, "-o", m_dir.filePath(QStringLiteral("%1.cfg").arg(kind)) });
        QVERIFY2(r.code == 0, r.err);
    }
    // remote_img1.raw as a folder: remote-enroll fetch cannot write it.
    QVERIFY(QDir(m_dir.path()).mkpath("fetch/remote_img1.raw"));
    QVERIFY(m_taken.listen(QHostAddress::AnyIPv4));
}
