#pragma once

// The generic record editor: small tables (own points, order types, reports, a supplier's
// display settings) are edited in one modal window built from the current row of a list
// window's data set. Which fields appear, and with which input, is the field's editor mark:
//
//   core::SetFieldEditorMark(*qDataSet, "PARTNER_NAME", core::emPlain);
//   core::SetFieldDisplayLabel(*qDataSet, "PARTNER_NAME", "Наименование");
//   if (core::DictionaryEdit(this, *qDataSet, core::demEdit, "Введите данные")) ...
//
// Colour values follow the stored convention of the partner table: 0x00BBGGRR for a plain
// colour, 0xFF0000nn for a system colour (nn its index), -1 for "no colour".

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QPalette>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zelvo::db {
class DataSet;
}

namespace zelvo::core {

// Editor marks: which input a field gets (0 = not shown).
enum EditorMark : int { emNone = 0, emPlain = 1, emCheckBox = 3, emColor = 6 };

// Editor modes: the current row, or a new row.
enum DictionaryEditMode : int { demEdit = 1, demInsert = 3 };

// Marks and titles live on the data set object, so they travel with it to the editor and stay
// valid across reopening and statement rewrites. Field names compare ignoring case.
void SetFieldEditorMark(db::DataSet& dataSet, const QString& field, int mark);
int FieldEditorMark(const db::DataSet& dataSet, const QString& field);
void SetFieldDisplayLabel(db::DataSet& dataSet, const QString& field, const QString& label);
// The label set for the field, or an empty text.
QString FieldDisplayLabel(const db::DataSet& dataSet, const QString& field);

// --- colour values ----------------------------------------------------------------------------
inline constexpr qint64 kColorNone = -1;
inline constexpr qint64 kColorNoneMarker = 0x1FFFFFFF;    // the "none" entry of a colour box
inline constexpr qint64 kColorDefaultMarker = 0x20000000; // the "default" entry

// The colour a stored value stands for; invalid for "none", "default" and -1. System colours
// are taken from the palette.
QColor ColorFromValue(qint64 value, const QPalette& palette = QPalette());
// The stored value of a colour (0x00BBGGRR); -1 for an invalid colour.
qint64 ColorValueOf(const QColor& color);

// A colour choice: standard, extended and system colours, "None", "Default" and a custom
// colour, each with its name and a swatch.
class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);

    // Selects the entry of the value; a value of no entry becomes the custom colour. -1 and the
    // "none" marker select "None", the "default" marker selects "Default".
    void setColorValue(qint64 value);
    // The selected value: -1 for "None" and "Default", else the colour's value.
    qint64 colorValue() const;
    // The same in colours: an invalid colour selects "Default"; "None"/"Default" give an invalid one.
    void setColor(const QColor& color);
    QColor color() const;
    bool isNoneOrDefault() const;

    // Asks for the custom colour; tests put their own chooser here (empty function: the
    // platform's colour dialog).
    using ColorChooser = std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)>;
    static void SetColorChooser(ColorChooser chooser);
    static std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial);

Q_SIGNALS:
    void colorChanged();

private:
    void onActivated(int index);
    void setCustom(qint64 value);
    int m_customIndex = -1;
    int m_lastIndex = -1;
};

// --- the editor -------------------------------------------------------------------------------
class TfmDictionaryEdit : public QDialog {
    Q_OBJECT
public:
    // labelSource: a window whose grids on the same data set lend their column titles to fields
    // that have no label of their own (may be null).
    TfmDictionaryEdit(QWidget* parent, db::DataSet& dataSet, int mode, const QString& title,
                      QWidget* labelSource = nullptr);
    ~TfmDictionaryEdit() override;

    // Starts the unit of work, puts the row into editing (or starts a new one) and builds the
    // inputs. Throws what the database throws; nothing is shown then.
    void Prepare();

    struct Row {
        QString field;
        int mark = emNone;
        QLabel* caption = nullptr;
        QWidget* input = nullptr;
    };
    const QVector<Row>& rows() const { return m_rows; }
    QWidget* inputFor(const QString& field) const;

    QScrollArea* ScrollBox = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

    // Posts the row and commits; on an error shows it and stays open with the row in editing.
    void btnSaveClick();
    // Cancel, Esc, the title-bar button: the row's changes are dropped and rolled back.
    void reject() override;
    bool saved() const { return m_saved; }

    // Focus movement between the inputs (Enter, Up, Down).
    void focusNextInput(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildRows();
    QString labelFor(const QString& field) const;
    int inputIndexOf(QObject* watched) const;
    void pushInputs();
    void watch(QWidget* input);

    db::DataSet& m_dataSet;
    int m_mode = demEdit;
    QWidget* m_labelSource = nullptr;
    QWidget* m_area = nullptr;
    QVector<Row> m_rows;
    QVector<QString> m_initialText; // what each text input showed when built
    bool m_saved = false;
    bool m_finished = false;
};

// Opens the editor modally on the data set's current row (demEdit) or a new row (demInsert),
// then re-reads the current row from the database. True when the user saved.
bool DictionaryEdit(QWidget* form, db::DataSet& dataSet, int mode, const QString& title);

// Tests: runs when an editor has been shown and its modal loop is running; it must end the
// editor (btnSaveClick, reject). Empty function: nothing.
using DictionaryEditShownHook = std::function<void(TfmDictionaryEdit&)>;
void SetDictionaryEditShownHook(DictionaryEditShownHook hook);

} // namespace zelvo::core
