#pragma once
// The template designer: the page with its bands, objects placed and sized with the mouse and the
// keyboard, a property panel, the data sources with their fields, the report functions, undo and
// a live preview.
#include "platform/report/Pages.h"

#include <QDialog>
#include <QMap>
#include <functional>
#include <memory>

class QKeyEvent;

namespace zelvo::report {

class DesignerState;
class DesignerCanvas;

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesigner(const Template& tpl, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    // Prepares the template being edited on the caller's data, for the live preview.
    void setPreviewSource(std::function<PreparedReport(const Template&)> prepare);
    // The fields of a data-set name of the template (empty when it cannot tell).
    void setFieldLister(std::function<QStringList(const QString& dataSet)> lister);

    Template currentTemplate() const;
    bool isSaved() const;

    // Selection: a band alone (object -1) or an object of it; -1, -1 for the page.
    void select(int band, int object);
    int selectedBand() const;
    int selectedObject() const;
    // As a field dropped from the data tree at a point of a band (mm inside the band).
    void dropField(int band, QPointF at, const QString& source, const QString& field);
    void undo();
    void redo();
    bool canUndo() const;
    void save(); // accepts the dialog with the current template
    bool saveToFile(const QString& fileName);
    // Prepares the template being edited and shows its pages; false (with the message shown
    // in the preview) when it cannot be prepared.
    bool refreshPreview();
    QWidget* canvas() const;
    bool isModified() const;

public Q_SLOTS:
    // Asks before changes are dropped.
    void reject() override;

private:
    friend class DesignerCanvas;
    void edit(const QString& what, const std::function<void(Template&)>& change, int mergeId = -1);
    void applyTemplate(const Template& tpl);
    void refreshAll();
    void refreshTree();
    void refreshProperties();
    void addBand(BandType type);
    void addObject(ReportObject::Kind kind);
    void deleteSelected();
    void canvasKey(QKeyEvent* event);
    std::unique_ptr<DesignerState> d;
};

} // namespace zelvo::report
