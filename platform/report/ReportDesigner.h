#pragma once
// The template designer: the page with its bands, objects placed and sized with the mouse and the
// keyboard, a property panel, the data sources with their fields, the report functions, undo and
// a live preview.
#include "platform/report/Pages.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace zelvo::report {

class DesignerState;

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesigner(const Template& tpl, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    // Prepares the template being edited on the caller's data, for the live preview.
    void setPreviewSource(std::function<PreparedReport(const Template&)> prepare);
    // Fields offered in the tree beside the data sets the template names (name -> fields).
    void setKnownFields(const QMap<QString, QStringList>& fields);

    Template currentTemplate() const;
    bool isSaved() const;

    // For tests and keyboard users alike.
    void selectObject(int band, int object);
    int selectedBand() const;
    int selectedObject() const;
    void undo();
    void redo();
    void save(); // accepts the dialog with the current template
    bool saveToFile(const QString& fileName);
    void showPreview(); // live preview pane on the current template

private:
    std::unique_ptr<DesignerState> d;
};

} // namespace zelvo::report
