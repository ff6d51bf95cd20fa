/*
 * Resolves component paths such as "DM.qOwner" to live objects. Roots for the first piece come
 * from a static list of published instances, newest first, then from an installed finder. Each
 * later piece is looked up breadth-first in the previous object's tree. The list holds QPointers
 * and drops destroyed entries on each publish or withdraw, and the first root along which every
 * piece resolves wins.
 */
#include "reports/ComponentPaths.h"

#include "platform/db/DataSet.h"

#include <QMultiHash>

namespace zelvo::reports {

namespace {

struct Published {
    QString name; // as published; compared case-insensitively
    QPointer<QObject> root;
};

QList<Published>& published()
{
    static QList<Published> list;
    return list;
}

InstanceFinder& finder()
{
    static InstanceFinder f;
    return f;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The search is breadth-first, so a shallower match beats a deeper one; within one level, child
// order decides. Only objectName is compared.
QObject* findOwned(QObject* owner, const QString& name)
{
    // Components of a window live at any depth of its object tree (a query under a splitter
    // page is still the window's); the nearest one wins.
    QList<QObject*> level = owner->children();
    while (!level.isEmpty()) {
        QList<QObject*> nextLevel;
        for (QObject* child : level) {
            if (sameName(child->objectName(), name))
                return child;
            nextLevel += child->children();
        }
        level = nextLevel;
    }
    return nullptr;
}

} // namespace

// A path a."b.c"..d splits into a, "b.c" and d: the quoted dot stays and the empty piece is
// skipped. Inside quotes the other quote sign is plain text, and an unclosed quote keeps the rest
// of the path in one piece.
QStringList SplitComponentPath(const QString& path)
{
    QStringList pieces;
    QString current;
    QChar quote;
    for (QChar c : path) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char('.')) {
            if (!current.isEmpty())
                pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

void PublishInstance(const QString& instanceName, QObject* root)
{
    auto& list = published();
    list.removeIf([](const Published& p) { return p.root.isNull(); });
    // Prepending makes the newest publication of a name the first root tried.
    list.prepend({instanceName, root});
}

void WithdrawInstance(QObject* root)
{
    // Removes every entry of this root, under any name, along with dead ones.
    published().removeIf([root](const Published& p) { return p.root.isNull() || p.root.data() == root; });
}

void SetInstanceFinder(InstanceFinder f)
{
    finder() = std::move(f);
}

QObject* FindComponent(const QString& path)
{
    const QStringList pieces = SplitComponentPath(path);
    if (pieces.isEmpty())
        return nullptr;
    QList<QObject*> roots;
    // Published roots are tried before the finder's. If a piece fails under one root, the next
    // root is tried.
    for (const Published& p : published())
        if (p.root && sameName(p.name, pieces.first()))
            roots << p.root.data();
    if (finder())
        roots += finder()(pieces.first());
    for (QObject* root : roots) {
        QObject* current = root;
        for (qsizetype i = 1; current && i < pieces.size(); ++i)
            current = findOwned(current, pieces.at(i));
        if (current)
            return current;
    }
    return nullptr;
}

db::DataSet* FindDataSet(const QString& path)
{
    return qobject_cast<db::DataSet*>(FindComponent(path));
}

QString InstanceNameOfClass(const QString& className)
{
    // Only a leading 'T' is dropped; names without one come back unchanged.
    return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}

} // namespace zelvo::reports
