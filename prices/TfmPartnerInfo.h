#pragma once

// The supplier card: the supplier's name, address, phone, e-mail and notes as the exchange
// delivered them (read only), and the three price-list settings the user keeps per supplier:
// the discount, whether the supplier's lines take part in the product-group filter, and a
// background colour.
//
//   prices::ShowPartnerInfo(this, partnerId);   // modal; the caller re-reads nothing
//
// The card's changes reach the database only with "Сохранить", which commits the program's one
// transaction. Cancelling or closing drops the card's own changes and nothing else: quantities
// typed elsewhere and not yet committed stay pending.

#include <QColor>
#include <QDialog>
#include <QVariant>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;

namespace zelvo::db {
class DataSet;
}

namespace zelvo::prices {

class TfmPartnerInfo : public QDialog {
    Q_OBJECT
public:
    // Opens the card on the supplier (the record is read at once; errors go to the caller).
    TfmPartnerInfo(QWidget* owner, int partnerId);
    ~TfmPartnerInfo() override;

    db::DataSet* qPartner = nullptr;
    QToolBar* ToolBar = nullptr;
    QLineEdit* edtPartnerName = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtPhone = nullptr;
    QLineEdit* edtEmail = nullptr;
    QPlainTextEdit* DBMemo = nullptr;
    QCheckBox* cbxPriceShowFlag = nullptr;
    QLineEdit* edtSkidka = nullptr;
    QComboBox* ColorBox = nullptr;

    QAction* acSave = nullptr;
    QAction* acCancel = nullptr;
    QAction* acClose = nullptr;

    // Whether the record has changes not yet saved.
    bool isEditing() const;

    virtual void acSaveExecute();
    virtual void acCancelExecute();
    virtual void acCloseExecute();
    virtual void ActionListUpdate();
    virtual void ColorBoxChange();
    virtual void FormClose();

    // The colour box's entries: "Default" (no colour), named colours, and the custom colour.
    int colorIndexOf(int colorNumber) const;
    // Selects the entry of a stored colour number (-1: no entry selected) without editing.
    void showColor(int colorNumber);

    // Colour numbers as stored in PRICE_BG_COLOR and BIT_FLAG: red in the low byte, green in the
    // second, blue in the third; -1 is no colour. Numbers with the top bit set name a colour
    // of the desktop's palette (window, button face, ...).
    static QColor ColorFromNumber(int colorNumber);
    static int NumberFromColor(const QColor& color);
    static constexpr int kNoColor = -1;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void fillColorBox();
    void showRecord();
    void startEdit();
    void setFieldFromUser(const QString& field, const QVariant& value);
    QString validationError() const;

    bool m_loading = false;
    bool m_closed = false;
    bool m_skidkaValid = true;
    // The discount as read, so a save knows whether every price line of the supplier is repriced.
    QVariant m_shownSkidka;
    int m_customIndex = -1;
};

// Shows the card of a supplier modally, owned by the given window, and frees it when it closes.
void ShowPartnerInfo(QWidget* owner, int partnerId);

} // namespace zelvo::prices
