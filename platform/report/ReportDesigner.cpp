#include "platform/report/ReportDesigner.h"

namespace zelvo::report {

class DesignerState {
public:
    Template tpl;
    bool saved = false;
    std::function<PreparedReport(const Template&)> prepare;
};

ReportDesigner::ReportDesigner(const Template& tpl, QWidget* parent) : QDialog(parent), d(std::make_unique<DesignerState>())
{
    d->tpl = tpl;
}
ReportDesigner::~ReportDesigner() = default;
void ReportDesigner::setPreviewSource(std::function<PreparedReport(const Template&)> prepare) { d->prepare = std::move(prepare); }
void ReportDesigner::setKnownFields(const QMap<QString, QStringList>&) {}
Template ReportDesigner::currentTemplate() const { return d->tpl; }
bool ReportDesigner::isSaved() const { return d->saved; }
void ReportDesigner::selectObject(int, int) {}
int ReportDesigner::selectedBand() const { return -1; }
int ReportDesigner::selectedObject() const { return -1; }
void ReportDesigner::undo() {}
void ReportDesigner::redo() {}
void ReportDesigner::save() { d->saved = true; accept(); }
bool ReportDesigner::saveToFile(const QString&) { return false; }
void ReportDesigner::showPreview() {}

} // namespace zelvo::report
