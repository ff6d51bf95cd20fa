#pragma once

// The program's one-line input dialog.

#include <QDialog>
#include <QLineEdit>
#include <QString>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace zelvo::core {

// A line edit that, in numeric mode, lets only a number be typed or pasted: digits and "-" pass
// (a minus anywhere, any number of times), "," and "." become the decimal separator while the
// text has none yet and are dropped after that, everything else is dropped. Pasted and dropped
// text goes through the same filter character by character, so the mode cannot be bypassed.
class NumericLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumericLineEdit(QWidget* parent = nullptr);

    void setNumericOnly(bool on);
    bool numericOnly() const { return m_numeric; }
    void setDecimalSeparator(QChar separator) { m_separator = separator; }
    QChar decimalSeparator() const { return m_separator; }

    // What `text` becomes when inserted in place of the current selection.
    QString filtered(const QString& text) const;
    // Inserts text at the caret as paste does, filtered in numeric mode.
    void insertFiltered(const QString& text);
    // The standard context menu; in numeric mode its paste goes through the filter.
    QMenu* createContextMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void pasteFiltered();

    bool m_numeric = false;
    QChar m_separator;
};

class TfmInputQuery : public QDialog {
    Q_OBJECT
public:
    TfmInputQuery(const QString& caption, const QString& prompt, bool numericOnly, bool caretAtEnd,
                  const QString& value, QWidget* parent = nullptr);

    QFrame* pnMain = nullptr;
    QLabel* laPrompt = nullptr;
    NumericLineEdit* edtValue = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void reject() override;
    void setVisible(bool visible) override;

private:
    void placeCaret();

    bool m_caretAtEnd = false;
};

// Asks for one line of text. Returns true when OK was pressed, and only then sets `value` to the
// field's text.
bool CustomInputQuery(const QString& caption, const QString& prompt, bool numericOnly, bool caretAtEnd, QString& value);

} // namespace zelvo::core
