// The User Operation panel: its selectors, its commands and its dialogs.

#include "app/panels/UserOpPanel.h"

#include "app/panels/AddUserDlg.h"
#include "documents/UserListDoc.h"
#include "files/LocalFile.h"
#include "files/OutputDir.h"
#include "link/CmdClient.h"
#include "ui/dialogs/RemoteEnrollDlg.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/FitText.h"
#include "wire/Wire.h"
#include "words/Words.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vector>

namespace app {

namespace {

constexpr int kWorkModeWidth = 130;

// False when the operator cancels.
bool askUserId(QWidget* parent, int* id)
{
    bool ok = false;
    *id = QInputDialog::getInt(parent, UserOpPanel::tr("User ID"), UserOpPanel::tr("User ID："),
        documents::userlist::kMinUserId, documents::userlist::kMinUserId,
        documents::userlist::kMaxUserId, 1, &ok);
    // On Cancel getInt() returns the initial value, so *id then holds kMinUserId, which is an ID
    // in range. Callers must test the result before they use *id.
    return ok;
}

} // namespace

// `preview` is used at once, to register the palm-height toggle, and again on each click of it, so
// it must be valid here and outlive the panel, as must `context`.
UserOpPanel::UserOpPanel(QWidget* window, const PanelContext* context, PreviewToggles* preview)
    : QObject(window)
    , m_context(context)
    , m_preview(preview)
{
    // Made before the group box, as the preview's last toggle: it keeps its
    // place in the tab order after Video Control. Its own layout cell puts
    // it into the box.
    m_getTofDistBtn = new QPushButton(tr("Get Palm Height"), window);
    m_getTofDistBtn->setObjectName("getTofDistBtn");
    m_getTofDistBtn->setFixedSize(100, 28);
    connect(m_getTofDistBtn, &QPushButton::clicked, this, &UserOpPanel::getTofDistBtnClickAct);
    // From here on the preview enables or disables this button: it stays usable while nothing runs
    // or while the palm-height job itself runs, and is disabled during any other job.
    m_preview->follow(m_getTofDistBtn, preview::State::Tof);

    m_group = new QGroupBox(tr("User Operation"), window);
    m_group->setObjectName("userOpGroup");
    m_group->setFixedSize(480, 170);

    auto* selectors = new QHBoxLayout;
    // Adds a caption and its field to the selector row. The stretch of 1 after each field shares
    // out the spare width between the pairs, while the stretch of 0 keeps a caption close to its
    // field.
    auto addSelector = [&](const QString& caption, QWidget* field, int width) {
        auto* label = new QLabel(caption, m_group);
        label->setFixedSize(30, 22);
        field->setFixedSize(width, 22);
        // Called after the label has its fixed size, since the text has to fit that size.
        look::fitLabel(label);
        selectors->addWidget(label);
        selectors->addStretch(0);
        selectors->addWidget(field);
        selectors->addStretch(1);
    };
    m_userIdSpin = new QSpinBox(m_group);
    m_userIdSpin->setObjectName("userIdSpin");
    // The range comes before the value, because a spin box clamps a new value to the range it has
    // at that moment.
    m_userIdSpin->setRange(documents::userlist::kMinUserId, documents::userlist::kMaxUserId);
    m_userIdSpin->setValue(documents::userlist::kMinUserId);
    addSelector(QStringLiteral("ID: "), m_userIdSpin, 80);

    m_handTypeCombo = new QComboBox(m_group);
    m_handTypeCombo->setObjectName("handTypeCombo");
    // The visible text is translated, while the item data stays the same in every language.
    m_handTypeCombo->addItem(tr("Right Hand"), QStringLiteral("right"));
    m_handTypeCombo->addItem(tr("Left Hand"), QStringLiteral("left"));
    addSelector(QStringLiteral("Type: "), m_handTypeCombo, 90);

    m_workModeCombo = new QComboBox(m_group);
    m_workModeCombo->setObjectName("workModeCombo");
    // Modes without a caption are not offered, so a position in the combo box need not equal the
    // position in kWorkModes. The commands below therefore get their index from
    // words::selectorIndex().
    for (const words::WorkMode& m : words::kWorkModes) {
        if (m.caption)
            m_workModeCombo->addItem(words::caption(m), QString::fromLatin1(m.data));
    }
    // Wider than the other fields: at 80 px its edit field cannot show
    // "Local Recognition" in a readable font.
    addSelector(QStringLiteral("Mode:"), m_workModeCombo, kWorkModeWidth);

    auto* grid = new QGridLayout;
    using Slot = void (UserOpPanel::*)();
    // Kept apart from `button` because Get Palm Height already exists and is connected; it needs
    // only the size and a cell, whereas the others are also created and connected.
    auto place = [&](QPushButton* b, int r, int c) {
        b->setFixedSize(100, 28);
        grid->addWidget(b, r, c);
    };
    auto button = [&](const QString& caption, const char* name, int r, int c, Slot slot) {
        auto* b = new QPushButton(caption, m_group);
        b->setObjectName(name);
        place(b, r, c);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button(tr("Add User"), "addUserBtn", 0, 0, &UserOpPanel::addUserBtnClickAct);
    button(tr("Enroll Palm"), "enrollBtn", 0, 1, &UserOpPanel::enrollBtnClickAct);
    button(tr("Verify Palm"), "recgBtn", 0, 2, &UserOpPanel::recgBtnClickAct);
    button(tr("Empty Mode"), "idealBtn", 0, 3, &UserOpPanel::idealBtnClickAct);
    place(m_getTofDistBtn, 1, 0);
    button(tr("Get User List"), "getUserListBtn", 1, 1, &UserOpPanel::getUserListBtnClickAct);
    button(tr("Remove User"), "delUserBtn", 1, 2, &UserOpPanel::delUserBtnClickAct);
    button(tr("Clear Users"), "clearUserBtn", 1, 3, &UserOpPanel::clearUserBtnClickAct);
    button(tr("Export Users"), "exportUserInfoBtn", 2, 0, &UserOpPanel::exportUserInfoBtnClickAct);
    button(tr("Remove Features"), "clearUserFeatBtn", 2, 1, &UserOpPanel::clearUserFeatBtnClickAct);
    button(tr("Remote Enroll"), "remoteEnrollBtn", 2, 2, &UserOpPanel::remoteEnrollBtnClickAct);
    button(tr("Import Features"), "importFeatureBtn", 2, 3, &UserOpPanel::importFeatureBtnClickAct);

    auto* box = new QVBoxLayout(m_group);
    box->addStretch(1);
    box->addLayout(selectors);
    box->addStretch(3);
    // The grid had no parent widget until now. Adding it to the box layout makes the group box the
    // parent of the buttons in it, which moves Get Palm Height over from `window`; the others were
    // created in the group box.
    box->addLayout(grid);
}

UserOpPanel::~UserOpPanel() = default;

QWidget* UserOpPanel::window() const
{
    return m_group->window();
}

void UserOpPanel::getTofDistBtnClickAct()
{
    // The preview compares the button's text with the idle caption to decide between start and
    // stop. The caption passed here must therefore equal the one set in the constructor, in the
    // same translation.
    m_preview->toggle(m_getTofDistBtn, tr("Get Palm Height"), tr("stop collecting"),
        preview::State::Tof, preview::kTofIntervalMs);
}

void UserOpPanel::addUserBtnClickAct()
{
    m_context->runDialog<AddUserDlg>(window());
}

void UserOpPanel::remoteEnrollBtnClickAct()
{
    m_context->runDialog<RemoteEnrollDlg>(window());
}

// The order matters: the preview is reset before the command goes out and started only after it
// was sent. When sending fails, the early return skips enrollPreviewStarted(), so the preview
// stays as the reset left it.
void UserOpPanel::enrollBtnClickAct()
{
    emit enrollPreviewReset();
    m_workModeCombo->setCurrentIndex(words::selectorIndex(wire::ModeEnroll));
    QTextEdit* log = m_context->hintLog;
    // The user is the one in the ID selector; no dialog asks for it, unlike in Remove User.
    if (!m_context->client->enrollPalm(qint32(m_userIdSpin->value()))) {
        hintlog::append(log, tr("Enrollment failed."));
        return;
    }
    hintlog::append(log,
        tr("The input instruction has been sent successfully. Please complete the input process "
           "according to the prompts."));
    emit enrollPreviewStarted();
}

void UserOpPanel::recgBtnClickAct()
{
    // The selector moves before the device has answered and is not put back on failure, so it
    // shows the mode last requested rather than one the device confirmed. idealBtnClickAct() works
    // the same way.
    m_workModeCombo->setCurrentIndex(words::selectorIndex(wire::ModeLocalRecognition));
    if (m_context->client->setMode(wire::ModeLocalRecognition))
        hintlog::append(m_context->hintLog, tr("The device has entered recognition mode."));
    else
        hintlog::append(m_context->hintLog, words::shown(words::kSetModeFailed));
}

void UserOpPanel::idealBtnClickAct()
{
    m_workModeCombo->setCurrentIndex(words::selectorIndex(wire::ModeEmpty));
    if (m_context->client->setMode(wire::ModeEmpty))
        hintlog::append(m_context->hintLog, tr("Instruction sending succeeded."));
    else
        hintlog::append(m_context->hintLog, words::shown(words::kInstructionFailed));
}

void UserOpPanel::delUserBtnClickAct()
{
    int id = 0;
    // The dialog comes first in the condition, so Cancel sends nothing. The line is logged only
    // when the command succeeds; neither Cancel nor a failed command adds one here.
    if (askUserId(window(), &id) && m_context->client->delUser(quint32(id)))
        hintlog::append(m_context->hintLog, tr("User deleted successfully:%1").arg(id));
}

void UserOpPanel::clearUserFeatBtnClickAct()
{
    int id = 0;
    // Same pattern as delUserBtnClickAct(), but with the command that clears the features of the
    // given user.
    if (askUserId(window(), &id) && m_context->client->clearUserFeat(quint32(id)))
        hintlog::append(m_context->hintLog, tr("User features deleted successfully:%1").arg(id));
}

void UserOpPanel::clearUserBtnClickAct()
{
    if (m_context->client->clearUser())
        hintlog::append(m_context->hintLog, tr("User cleared."));
}

void UserOpPanel::getUserListBtnClickAct()
{
    QTextEdit* log = m_context->hintLog;
    // The client writes into this buffer and reports the used length separately. The same constant
    // gives the buffer size and the limit passed to the client; the two must stay equal or the
    // limit no longer describes the buffer.
    std::vector<char> buffer(wire::kUserListCapacity);
    quint32 length = 0;
    if (!m_context->client->getUserList(buffer.data(), &length, wire::kUserListCapacity))
        return;
    // Logged before parsing, so the operator sees how many bytes arrived even when they turn out
    // not to be valid JSON.
    hintlog::append(log, tr("Data reading succeeded：%1").arg(length));
    // Only the reported length is parsed, not the whole buffer, whose remainder is zero filling.
    const documents::userlist::UserList list
        = documents::userlist::readUserList(buffer.data(), qsizetype(length));
    if (!list.parsed) {
        hintlog::append(log, tr("JSON parsing failed."));
        return;
    }
    hintlog::appendLines(log, list.lines);
}

void UserOpPanel::exportUserInfoBtnClickAct()
{
    hintlog::append(m_context->hintLog, tr("Not supported for now."));
}

void UserOpPanel::importFeatureBtnClickAct()
{
    QTextEdit* log = m_context->hintLog;
    const qint32 id = qint32(m_userIdSpin->value());
    const QString name = QFileDialog::getOpenFileName(
        window(), tr("Select feature file"), files::outputdir::path(), QStringLiteral("*.bin"));
    // The dialog returns an empty name when it is cancelled, which ends the import without a
    // message.
    if (name.trimmed().isEmpty())
        return;
    QByteArray features; // a byte more than fits, if the file is longer
    // Only Ok goes on to the size check. A file that cannot be read and a path that is not a
    // regular file get different messages, and neither reaches the device.
    switch (files::localfile::read(name, wire::kFeatureBytes, &features)) {
    case files::localfile::Read::Ok:
        break;
    case files::localfile::Read::Failed:
        hintlog::append(log, tr("Fail to open the file:%1").arg(name));
        return;
    case files::localfile::Read::NotRegular:
        hintlog::append(log, files::localfile::notRegularLine(name));
        return;
    }
    // The size must match exactly. A shorter file gives fewer bytes and a longer one gives one
    // byte more than the limit, so this single comparison rejects both without reading a large
    // file whole.
    if (features.size() != wire::kFeatureBytes) {
        hintlog::append(log, tr("Wrong format of feature file."));
        return;
    }
    if (m_context->client->importFeature(id, 0, features.constData(), features.size()))
        hintlog::append(log, tr("Feature file importing succeeded."));
}

} // namespace app
