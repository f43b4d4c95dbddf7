#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
struct UserRecord;

// Creates one user on the terminal from a typed or terminal-chosen ID, a
// name, a card number and a department.
class AddUserDlg : public QDialog
{
    Q_OBJECT
public:
    AddUserDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

    // Builds the record from the fields; false with the first failing check's
    // line in `problem` (empty name, name too long, department too long).
    static bool buildRecord(int id, const QString& card, const QString& name,
        const QString& department, UserRecord* record, QString* problem);

private slots:
    void getEmptyUIDBtnClickAct();
    void createBtnClickAct();
    void cancelBtnClickAct();

private:
    QPointer<QTextEdit> m_hint;
    CmdClient* m_client = nullptr;
    QSpinBox* userIdSpin = nullptr;
    QLineEdit* cardEdit = nullptr;
    QLineEdit* userNameEdit = nullptr;
    QLineEdit* deptEdit = nullptr;
    QPushButton* getEmptyUIDBtn = nullptr;
    QPushButton* createBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
};
