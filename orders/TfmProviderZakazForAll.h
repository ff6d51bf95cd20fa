#pragma once

// The quantity of one price line for each own point, entered at once; the price list then writes
// one order line per point.
//
//   TfmProviderZakazForAll dlg(this);
//   dlg.DefaultCount = 1;
//   dlg.LoadPoints(priceId, zakazTypeId, point);      // point 0: every point of the owner
//   if (dlg.exec() == QDialog::Accepted)
//       for each row of dlg.qProviderZakazForAll: dlg.PointQuantity(partnerId)

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace zelvo::db {
class DataSet;
}

namespace zelvo::orders {

class TfmProviderZakazForAll : public QDialog {
    Q_OBJECT
public:
    explicit TfmProviderZakazForAll(QWidget* owner = nullptr);

    db::DataSet* qProviderZakazForAll = nullptr;
    QScrollArea* ScrollBox = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    int DefaultCount = 0;

    void LoadPoints(int priceId, int zakazTypeId, int pointFilter);
    // The quantity entered for the point; 0 for a partner without a field. An emptied field
    // throws: an order of "nothing" must not pass for 0.
    double PointQuantity(int partnerId) const;
    // The partner ids of the listed rows, first to last.
    QList<int> PointIds() const { return m_ids; }
    QLineEdit* fieldOf(int partnerId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void btnSaveClick();

private:
    QWidget* m_box = nullptr;
    QList<QLabel*> m_labels;
    QList<QLineEdit*> m_fields;
    QList<int> m_ids;
    QString m_designSql;
};

} // namespace zelvo::orders
