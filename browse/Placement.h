#pragma once

// Where and how large every window reopens, and the look every grid gets. The placement is kept
// per user in QSettings (organisation "Brisol", application "Zelvo"), group
// "Form/<class>_<tag>", values "XPosition", "YPosition", "Width", "Height", "Maximized", all text.

#include <QPixmap>
#include <QString>

class QObject;
class QWidget;

namespace zelvo::browse {

// The class name settings, layouts and report links know a window by: the C++ class name
// without its namespace ("TfmPriceDetail").
QString FormClassName(const QObject* form);
// The window's Tag (its "Tag" property; 0 when it has none).
int FormTag(const QObject* form);
// "Form/<class>_<tag>"
QString PlacementGroup(const QWidget* form);

// The widget whose geometry the placement is: the MDI sub-window around a working window, the
// window itself otherwise.
QWidget* PlacementWindow(QWidget* form);

// Never fail: a store that cannot be read or written leaves the window as it is.
void RestoreFormPlacement(QWidget* form);
void SaveFormPlacement(QWidget* form);

// Restores the placement, closes every data set the window owns (so statements can still be
// rewritten before the first open) and styles every grid: flat or raised as "FLAT_INTERFACE"
// says, saved column layout, clickable titles, Tag 3 columns as check images.
void PrepareForm(QWidget* form);

// The image a Tag 3 column shows for "1" when the program gave the grid no image list.
QPixmap DefaultCheckImage();

} // namespace zelvo::browse
