#include "platform/db/DataSet.h"
#include "platform/report/Report.h"

namespace zelvo::report {

namespace {

// A window's query seen by a report: the report walks its rows, and the window finds its
// current row where it left it.
class DataSetSource : public DataSource {
public:
    explicit DataSetSource(db::DataSet& dataSet) : m_ds(&dataSet), m_savedRow(dataSet.recNo()) {}
    ~DataSetSource() override
    {
        if (m_moved && m_ds && m_ds->isOpen() && m_savedRow >= 0) {
            try {
                m_ds->setRecNo(m_savedRow);
            } catch (...) {
                // The window shows whatever row it is on; nothing to report from a destructor.
            }
        }
    }
    QStringList fieldNames() const override { return m_ds ? m_ds->fieldNames() : QStringList(); }
    void first() override
    {
        if (!m_ds)
            return;
        m_moved = true;
        if (!m_ds->isOpen())
            m_ds->open();
        m_ds->first();
    }
    bool eof() const override { return !m_ds || !m_ds->isOpen() || m_ds->isEmpty() || m_ds->eof(); }
    void next() override
    {
        if (m_ds)
            m_ds->next();
    }
    QVariant value(const QString& field) const override { return m_ds ? m_ds->fieldValue(field) : QVariant(); }

private:
    QPointer<db::DataSet> m_ds;
    int m_savedRow;
    bool m_moved = false;
};

} // namespace

std::unique_ptr<DataSource> MakeDataSetSource(db::DataSet& dataSet)
{
    return std::make_unique<DataSetSource>(dataSet);
}

} // namespace zelvo::report
