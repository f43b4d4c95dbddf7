/*
 * Collects a user ID, name, card number and department and sends them to the terminal as one new
 * user. Create passes the fields through buildRecord(), which touches no widgets, and calls the
 * client only if that reports no problem. The outcome goes to the hint log. Create closes the
 * dialog only after addUser() succeeds, so a failed attempt leaves the fields filled for another
 * try.
 */
#include "app/panels/AddUserDlg.h"

#include "documents/UserListDoc.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/InputRules.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The edits count UTF-16 units, but buildRecord() converts to UTF-8, where 31 common Chinese
// characters take 31 * 3 = 93 bytes. This limit therefore says nothing about the length in bytes.
constexpr int kTextChars = 31;
constexpr int kCardDigits = 10;

} // namespace

AddUserDlg::AddUserDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_hint(hint)
    , m_client(client)
{
    setWindowTitle(tr("Add User"));
    setFixedSize(300, 185);

    auto* grid = new QGridLayout;
    auto label = [&](const QString& caption, int row, bool fixed) {
        auto* l = new QLabel(caption, this);
        if (fixed)
            l->setFixedSize(50, 25);
        grid->addWidget(l, row, 0);
    };
    auto edit = [&](const char* name, int row, int maxChars) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedSize(100, 25);
        e->setMaxLength(maxChars);
        grid->addWidget(e, row, 1);
        // The dialog owns the edit as its parent; the returned pointer only fills a member.
        return e;
    };

    label(tr("user ID："), 0, false);
    userIdSpin = new QSpinBox(this);
    userIdSpin->setObjectName("userIdSpin");
    userIdSpin->setFixedSize(100, 25);
    // The spin box holds typed IDs to this range, and buildRecord() does not check the ID again.
    userIdSpin->setRange(documents::userlist::kMinUserId, documents::userlist::kMaxUserId);
    userIdSpin->setValue(documents::userlist::kMinUserId);
    grid->addWidget(userIdSpin, 0, 1);
    getEmptyUIDBtn = new QPushButton(tr("Get Empty ID"), this);
    getEmptyUIDBtn->setObjectName("getEmptyUIDBtn");
    getEmptyUIDBtn->setFixedSize(80, 27);
    grid->addWidget(getEmptyUIDBtn, 0, 2);

    label(tr("usrname: "), 1, true);
    userNameEdit = edit("userNameEdit", 1, kTextChars);
    label(tr("card："), 2, true);
    cardEdit = edit("cardEdit", 2, kCardDigits);
    look::restrictInput(cardEdit, look::Chars::Digits, kCardDigits);
    label(tr("dept："), 3, true);
    deptEdit = edit("deptEdit", 3, kTextChars);

    auto* buttons = new QHBoxLayout;
    createBtn = new QPushButton(tr("Create"), this);
    createBtn->setObjectName("createBtn");
    createBtn->setFixedSize(80, 28);
    cancelBtn = new QPushButton(tr("Exit"), this);
    cancelBtn->setObjectName("cancelBtn");
    cancelBtn->setFixedSize(80, 28);
    // Enter in a field presses no button: Get Empty ID would replace the ID
    // typed, and Create is the operator's click.
    for (QPushButton* b : { getEmptyUIDBtn, createBtn, cancelBtn })
        b->setAutoDefault(false);
    buttons->addStretch(3);
    buttons->addWidget(createBtn, 2);
    buttons->addStretch(0);
    buttons->addWidget(cancelBtn, 2);

    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(buttons);

    connect(getEmptyUIDBtn, &QPushButton::clicked, this, &AddUserDlg::getEmptyUIDBtnClickAct);
    connect(createBtn, &QPushButton::clicked, this, &AddUserDlg::createBtnClickAct);
    connect(cancelBtn, &QPushButton::clicked, this, &AddUserDlg::cancelBtnClickAct);
}

// The record is written only once the texts pass, so on false it is left as it was. On true,
// problem is empty.
bool AddUserDlg::buildRecord(int id, const QString& card, const QString& name,
    const QString& department, UserRecord* record, QString* problem)
{
    // The same checks as manovactl users add.
    *problem = documents::userlist::userTextProblem(name, department);
    if (!problem->isEmpty())
        return false;
    record->id = quint32(id);
    bool ok = false;
    // The card is not part of the checks above: an empty field makes toUInt() fail and is stored
    // as 0.
    const uint number = card.toUInt(&ok, 10);
    record->card = ok ? number : 0;
    record->name = name.toUtf8();
    record->department = department.toUtf8();
    return true;
}

// A failed request leaves the typed ID in place. The new ID is compared with the maximum as
// quint32, before the cast, since 4000000000 would turn negative as an int and slip under the
// limit.
void AddUserDlg::getEmptyUIDBtnClickAct()
{
    quint32 id = 0;
    if (!m_client->getEmptyUID(&id))
        return;
    hintlog::append(m_hint, tr("Empty user ID getting succeeded."));
    // The spin box shows at most its maximum.
    userIdSpin->setValue(
        id > quint32(documents::userlist::kMaxUserId) ? documents::userlist::kMaxUserId : int(id));
}

void AddUserDlg::createBtnClickAct()
{
    UserRecord record;
    QString problem;
    if (!buildRecord(userIdSpin->value(), cardEdit->text(), userNameEdit->text(), deptEdit->text(),
            &record, &problem)) {
        hintlog::append(m_hint, problem);
        return;
    }
    if (!m_client->addUser(record)) {
        hintlog::append(m_hint, tr("User creating failed."));
        return;
    }
    hintlog::append(m_hint, tr("User created."));
    accept();
}

void AddUserDlg::cancelBtnClickAct()
{
    reject();
}
