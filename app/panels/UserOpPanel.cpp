// User Operation panel.

#include "app/MainWindow.h"
#include "app/panels/AddUserDlg.h"
#include "app/panels/PreviewState.h"
#include "documents/UserListDoc.h"
#include "files/LocalFile.h"
#include "files/OutputDir.h"
#include "link/CmdClient.h"
#include "ui/dialogs/RemoteEnrollDlg.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/AppLook.h"
#include "ui/look/FitText.h"
#include "wire/Wire.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

Q_LOGGING_CATEGORY(lcUserOp, "manova.panels")

namespace {

constexpr int kWorkModeWidth = 130;

// The work modes that the panel names: workModeCombo's items in this order,
// and the names that Get Work-Mode shows.
struct WorkMode
{
    wire::Mode mode;
    const char* name; // translated in the context MainWindow
    const char* data; // the combo item's data
};
constexpr WorkMode kWorkModes[] = {
    { wire::ModeEmpty, QT_TRANSLATE_NOOP("MainWindow", "Empty"), "Ideal" },
    { wire::ModeEnroll, QT_TRANSLATE_NOOP("MainWindow", "Enroll"), "Enroll" },
    { wire::ModeLocalRecognition, QT_TRANSLATE_NOOP("MainWindow", "Local Recognition"),
        "LocalRecognition" },
    { wire::ModeRemoteRecognition, QT_TRANSLATE_NOOP("MainWindow", "Remote Recognition"),
        "RemoteRecognition" },
};

// The entry of `mode`, or null for a mode that the panel does not name.
const WorkMode* findWorkMode(quint8 mode)
{
    for (const WorkMode& m : kWorkModes) {
        if (m.mode == mode)
            return &m;
    }
    return nullptr;
}

// The workModeCombo item of a mode that the panel names.
int workModeIndex(wire::Mode mode)
{
    return int(findWorkMode(mode) - kWorkModes);
}

// False when the operator cancels.
bool askUserId(QWidget* parent, int* id)
{
    bool ok = false;
    *id = QInputDialog::getInt(parent, MainWindow::tr("User ID"), MainWindow::tr("User ID："),
        documents::userlist::kMinUserId, documents::userlist::kMinUserId,
        documents::userlist::kMaxUserId, 1, &ok);
    return ok;
}

} // namespace

QGroupBox* MainWindow::buildUserOpPanel()
{
    userOpGroup = new QGroupBox(tr("User Operation"), this);
    userOpGroup->setObjectName("userOpGroup");
    userOpGroup->setFixedSize(480, 170);

    auto* selectors = new QHBoxLayout;
    auto addSelector = [&](const QString& caption, QWidget* field, int width) {
        auto* label = new QLabel(caption, userOpGroup);
        label->setFixedSize(30, 22);
        field->setFixedSize(width, 22);
        look::fitLabel(label);
        selectors->addWidget(label);
        selectors->addStretch(0);
        selectors->addWidget(field);
        selectors->addStretch(1);
    };
    userIdSpin = new QSpinBox(userOpGroup);
    userIdSpin->setObjectName("userIdSpin");
    userIdSpin->setRange(documents::userlist::kMinUserId, documents::userlist::kMaxUserId);
    userIdSpin->setValue(documents::userlist::kMinUserId);
    addSelector(QStringLiteral("ID: "), userIdSpin, 80);

    handTypeCombo = new QComboBox(userOpGroup);
    handTypeCombo->setObjectName("handTypeCombo");
    handTypeCombo->addItem(tr("Right Hand"), QStringLiteral("right"));
    handTypeCombo->addItem(tr("Left Hand"), QStringLiteral("left"));
    addSelector(QStringLiteral("Type: "), handTypeCombo, 90);

    workModeCombo = new QComboBox(userOpGroup);
    workModeCombo->setObjectName("workModeCombo");
    for (const WorkMode& m : kWorkModes)
        workModeCombo->addItem(tr(m.name), QString::fromLatin1(m.data));
    // Wider than the other fields: at 80 px its edit field cannot show
    // "Local Recognition" in a readable font.
    addSelector(QStringLiteral("Mode:"), workModeCombo, kWorkModeWidth);

    auto* grid = new QGridLayout;
    using Slot = void (MainWindow::*)();
    auto place = [&](QPushButton* b, int r, int c, Slot slot) {
        b->setFixedSize(100, 28);
        grid->addWidget(b, r, c);
        if (slot)
            connect(b, &QPushButton::clicked, this, slot);
    };
    auto button = [&](const QString& caption, const char* name, int r, int c, Slot slot) {
        auto* b = new QPushButton(caption, userOpGroup);
        b->setObjectName(name);
        place(b, r, c, slot);
    };
    button(tr("Add User"), "addUserBtn", 0, 0, &MainWindow::addUserBtnClickAct);
    button(tr("Enroll Palm"), "enrollBtn", 0, 1, &MainWindow::enrollBtnClickAct);
    button(tr("Verify Palm"), "recgBtn", 0, 2, &MainWindow::recgBtnClickAct);
    button(tr("Empty Mode"), "idealBtn", 0, 3, &MainWindow::idealBtnClickAct);
    // The palm-height toggle belongs to the preview; it is created and
    // connected with the Video Control panel and only placed here.
    place(getTofDistBtn, 1, 0, nullptr);
    button(tr("Get User List"), "getUserListBtn", 1, 1, &MainWindow::getUserListBtnClickAct);
    button(tr("Remove User"), "delUserBtn", 1, 2, &MainWindow::delUserBtnClickAct);
    button(tr("Clear Users"), "clearUserBtn", 1, 3, &MainWindow::clearUserBtnClickAct);
    button(tr("Export Users"), "exportUserInfoBtn", 2, 0, &MainWindow::exportUserInfoBtnClickAct);
    button(tr("Remove Features"), "clearUserFeatBtn", 2, 1, &MainWindow::clearUserFeatBtnClickAct);
    button(tr("Remote Enroll"), "remoteEnrollBtn", 2, 2, &MainWindow::remoteEnrollBtnClickAct);
    button(tr("Import Features"), "importFeatureBtn", 2, 3, &MainWindow::importFeatureBtnClickAct);

    auto* box = new QVBoxLayout(userOpGroup);
    box->addStretch(1);
    box->addLayout(selectors);
    box->addStretch(3);
    box->addLayout(grid);
    return userOpGroup;
}

void MainWindow::addUserBtnClickAct()
{
    AddUserDlg dlg(cmdClient, infoText, this);
    look::placeClearOf(&dlg, hintGroup);
    dlg.exec();
}

void MainWindow::remoteEnrollBtnClickAct()
{
    RemoteEnrollDlg dlg(cmdClient, infoText, this);
    look::placeClearOf(&dlg, hintGroup);
    dlg.exec();
}

void MainWindow::enrollBtnClickAct()
{
    auto startIrPreview = [this] {
        imgUpdateState = preview::kStateIr;
        showIrBtn->setText(tr("stop collecting"));
        setImgUpdateState();
        armUpdateTimer(preview::kIntervalMs);
    };
    // The lower-case caption is the one this handler leaves behind when it
    // stops a preview; the button's own idle caption never matches it.
    if (showIrBtn->text() == tr("palm vein preview")) {
        startIrPreview();
    } else {
        stopPreview();
        showIrBtn->setText(tr("palm vein preview"));
    }
    workModeCombo->setCurrentIndex(workModeIndex(wire::ModeEnroll));
    if (!cmdClient->enrollPalm(qint32(userIdSpin->value()))) {
        hintlog::append(infoText, tr("Enrollment failed."));
        return;
    }
    hintlog::append(infoText,
        tr("The input instruction has been sent successfully. Please complete the input process "
           "according to the prompts."));
    startIrPreview();
}

void MainWindow::recgBtnClickAct()
{
    workModeCombo->setCurrentIndex(workModeIndex(wire::ModeLocalRecognition));
    if (cmdClient->setMode(wire::ModeLocalRecognition))
        hintlog::append(infoText, tr("The device has entered recognition mode."));
    else
        hintlog::append(infoText, tr("Fail to set mode."));
}

void MainWindow::idealBtnClickAct()
{
    workModeCombo->setCurrentIndex(workModeIndex(wire::ModeEmpty));
    if (cmdClient->setMode(wire::ModeEmpty))
        hintlog::append(infoText, tr("Instruction sending succeeded."));
    else
        hintlog::append(infoText, tr("Instruction sending failed."));
}

void MainWindow::getModeBtnClickAct()
{
    quint8 mode = 0;
    if (!cmdClient->getMode(&mode)) {
        hintlog::append(infoText, tr("Fail to get mode."));
        return;
    }
    const WorkMode* named = findWorkMode(mode);
    if (!named)
        qCDebug(lcUserOp) << "mode data: " << mode;
    hintlog::append(
        infoText, tr("Current mode：%1").arg(named ? tr(named->name) : tr("other mode")));
}

void MainWindow::delUserBtnClickAct()
{
    int id = 0;
    if (askUserId(this, &id) && cmdClient->delUser(quint32(id)))
        hintlog::append(infoText, tr("User deleted successfully:%1").arg(id));
}

void MainWindow::clearUserFeatBtnClickAct()
{
    int id = 0;
    if (askUserId(this, &id) && cmdClient->clearUserFeat(quint32(id)))
        hintlog::append(infoText, tr("User features deleted successfully:%1").arg(id));
}

void MainWindow::clearUserBtnClickAct()
{
    if (cmdClient->clearUser())
        hintlog::append(infoText, tr("User cleared."));
}

void MainWindow::getUserListBtnClickAct()
{
    std::vector<char> buffer(wire::kUserListCapacity);
    quint32 length = 0;
    if (!cmdClient->getUserList(buffer.data(), &length, wire::kUserListCapacity))
        return;
    hintlog::append(infoText, tr("Data reading succeeded：%1").arg(length));
    const documents::userlist::UserList list
        = documents::userlist::readUserList(buffer.data(), qsizetype(length));
    if (!list.parsed) {
        hintlog::append(infoText, tr("JSON parsing failed."));
        return;
    }
    hintlog::appendLines(infoText, list.lines);
}

void MainWindow::exportUserInfoBtnClickAct()
{
    hintlog::append(infoText, tr("Not supported for now."));
}

void MainWindow::importFeatureBtnClickAct()
{
    const qint32 id = qint32(userIdSpin->value());
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Select feature file"), files::outputdir::path(), QStringLiteral("*.bin"));
    if (name.trimmed().isEmpty())
        return;
    QByteArray features; // a byte more than fits, if the file is longer
    switch (files::localfile::read(name, wire::kFeatureBytes, &features)) {
    case files::localfile::Read::Ok:
        break;
    case files::localfile::Read::Failed:
        hintlog::append(infoText, tr("Fail to open the file:%1").arg(name));
        return;
    case files::localfile::Read::NotRegular:
        hintlog::append(infoText, files::localfile::notRegularLine(name));
        return;
    }
    if (features.size() != wire::kFeatureBytes) {
        hintlog::append(infoText, tr("Wrong format of feature file."));
        return;
    }
    if (cmdClient->importFeature(id, 0, features.constData(), features.size()))
        hintlog::append(infoText, tr("Feature file importing succeeded."));
}
