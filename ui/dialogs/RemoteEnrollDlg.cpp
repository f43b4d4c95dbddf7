/*
 * Runs a remote enrollment in two independent clicks: one sends the start command, the other reads
 * back the image pairs and then the feature block and writes each to its own file under the output
 * directory. Both commands carry the same user id, set once in the constructor. The load step does
 * not check that an enrollment was started or has ended. Results go to the hint log, and a command
 * that fails adds no line of its own here.
 */
#include "ui/dialogs/RemoteEnrollDlg.h"

#include "files/OutputDir.h"
#include "files/RawImage.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <vector>

RemoteEnrollDlg::RemoteEnrollDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
    setWindowTitle(tr("Remote Features Enroll"));
    setFixedSize(300, 100);

    auto button = [this](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setFixedSize(120, 30);
        return b;
    };
    startBtn = button(tr("start enroll"), "startBtn");
    readBtn = button(tr("load data"), "readBtn");

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(startBtn);
    row->addStretch(1);
    row->addWidget(readBtn);
    row->addStretch(1);
    auto* box = new QVBoxLayout(this);
    box->addStretch(1);
    box->addLayout(row);
    box->addStretch(1);

    connect(startBtn, &QPushButton::clicked, this, &RemoteEnrollDlg::startBtnClickAct);
    connect(readBtn, &QPushButton::clicked, this, &RemoteEnrollDlg::readBtnClickAct);
    enrollUserId = wire::kRemoteEnrollUserId;
}

void RemoteEnrollDlg::startBtnClickAct()
{
    if (m_client->remoteEnroll(enrollUserId))
        hintlog::append(m_hint,
            tr("Remote enrollment has been started, please follow the instructions of the device "
               "to complete the enroll operation"));
}

void RemoteEnrollDlg::readBtnClickAct()
{
    std::vector<uchar> received(files::rawimage::kJointBytes);
    // The joined picture needs its own buffer: placing two images side by side interleaves their
    // rows, so source and target cannot share memory.
    std::vector<uchar> joint(files::rawimage::kJointBytes);
    const QString dir = files::outputdir::path();

    for (int number = 0; number < wire::kRemoteImages; ++number) {
        // An image that cannot be read is skipped and the rest are still tried, whereas a failed
        // write below ends the whole load, features included. The command counts from 0, the log
        // and file names from 1: number 0 becomes remote_img1.raw.
        if (!m_client->getRemoteEnrollImg(
                received.data(), files::rawimage::kJointBytes, enrollUserId, quint8(number)))
            continue;
        // The pair arrives as two whole images; the file holds them side by side.
        files::rawimage::join(received.data(), received.data() + wire::kImgBytes, joint.data());
        hintlog::append(m_hint, tr("read the %1th image").arg(number + 1));
        const QString path = dir + tr("/remote/remote_img%1.raw").arg(number + 1);
        if (!files::rawimage::write(
                path, reinterpret_cast<const char*>(joint.data()), qint64(joint.size()))) {
            hintlog::append(m_hint, tr("Fail to save the image."));
            return;
        }
        hintlog::append(m_hint, tr("Firmware saved：%1").arg(path));
    }

    // The features are requested even when some images were skipped. The receive buffer is reused,
    // which costs nothing because the last pair has already been joined and written.
    if (!m_client->getRemoteEnrollFeat(received.data(), wire::kImgBytes, quint32(enrollUserId)))
        return;
    hintlog::append(m_hint, tr("Features loaded."));
    const QString path = dir + tr("/remote/remote_feat.bin");
    if (files::rawimage::write(
            path, reinterpret_cast<const char*>(received.data()), wire::kFeatureBytes))
        hintlog::append(m_hint, tr("Features saved：%1").arg(path));
    else
        hintlog::append(m_hint, tr("Fail to save the features."));
}
