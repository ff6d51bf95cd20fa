#pragma once

// Where report templates find the data of the program's windows: a template names a window's
// query by a component path such as "fmIncomeHead.qDetail" or "DM.qOwner". The first piece is
// an instance name (an open window, or the data module "DM"), each further piece a component
// owned by the previous one. Names compare without regard to letter case.
//
// Roots are found two ways: published explicitly (the data module, anything that is not a
// window) or through a finder the window library installs, which looks at the open windows.
// Everything is held through QPointer, so a closed window's path names nothing instead of
// pointing at freed memory.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace zelvo::db {
class DataSet;
}

namespace zelvo::reports {

// Splits a path at "."; empty pieces are skipped, a quoted part is not split and keeps its quotes.
QStringList SplitComponentPath(const QString& path);

// Publishes a root object under an instance name until it is destroyed or withdrawn.
void PublishInstance(const QString& instanceName, QObject* root);
void WithdrawInstance(QObject* root);

// Open windows for an instance name, best candidate first (the window library installs it).
using InstanceFinder = std::function<QList<QObject*>(const QString& instanceName)>;
void SetInstanceFinder(InstanceFinder finder);

// The component a path names, or null when any piece names nothing.
QObject* FindComponent(const QString& path);
// The data set a path names; null when the path names nothing or names something else.
db::DataSet* FindDataSet(const QString& path);

// The instance name of a window class: "TfmIncomeHead" -> "fmIncomeHead".
QString InstanceNameOfClass(const QString& className);

} // namespace zelvo::reports
