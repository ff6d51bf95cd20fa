#pragma once
// Shared pieces of the fuzz targets: inputs become real files in a private
// folder, and the loaders write into a real embedded database made once per
// process from the schema, with a little demo data to refer to.
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace zelvo::fuzz {

// The process's own temporary folder (removed at exit).
QString Folder();
// Writes the input to Folder()/name and returns the path.
QString WriteInput(const std::uint8_t* data, std::size_t size, const QString& name);
QByteArray Bytes(const std::uint8_t* data, std::size_t size);

struct FuzzDb {
    db::Database db;
    db::Transaction tr{db};
};
// Created on first use; the transaction is active.
FuzzDb& Database();

// A QCoreApplication, or a QApplication on the offscreen platform for targets with widgets.
void EnsureApp(bool widgets = false);

} // namespace zelvo::fuzz
