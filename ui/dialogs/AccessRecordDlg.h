#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QDateEdit;
class QPushButton;
class QTextEdit;

// Access records on the terminal, filed by month: list the record files, show
// the last records of a month's first page, export the whole month to a text
// file beside the program, delete a month, delete everything. Every result is
// a line in the main window's hint log.
class AccessRecordDlg : public QDialog
{
    Q_OBJECT
public:
    AccessRecordDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

    // The export file of a month, beside the program.
    static QString exportPath(int year, int month);

private slots:
    void delRecordBtnClickAct();
    void readRecordBtnClickAct();
    void exportRecordBtnClickAct();
    void getRecordFilesBtnClickAct();
    void clearRecordBtnClickAct();

private:
    void hint(const QString& line) const;
    quint16 year() const;
    quint8 month() const;

    QDateEdit* m_month = nullptr;
    QPushButton* m_delBtn = nullptr;
    QPushButton* m_readBtn = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_filesBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
};
