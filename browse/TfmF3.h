#pragma once

// The search-expression dialog: several name fragments separated by blanks, as the price list
// searches them.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::browse {

class TfmF3 : public QDialog {
    Q_OBJECT
public:
    explicit TfmF3(QWidget* owner = nullptr);

    QLabel* laSearch = nullptr;
    QLabel* laHint = nullptr;
    QLineEdit* edtSearch = nullptr; // the caller fills it before showing and reads it after OK
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    virtual void FormShow();
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the dialog with `text` in the edit; true after "Поиск", and then `text` is the entered
// expression. Answered from the dialogs' input queue in tests (caption as the record's caption).
bool RunF3Dialog(QWidget* owner, QString& text);

} // namespace zelvo::browse
