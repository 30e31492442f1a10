#include "MessageFilter.h"

#include "MessageListModel.h"

MessageFilter::MessageFilter(MessageListModel* list, QObject* parent)
    : QSortFilterProxyModel(parent)
    , List(list)
{
    Matcher.setCaseSensitivity(Qt::CaseInsensitive);
    setSourceModel(list);
}

void MessageFilter::SetText(const QString& text)
{
    const QString needle = text.trimmed();
    if (needle == Needle)
        return;
    Needle = needle;
    Matcher.setPattern(Needle);
    // One layout change for the whole list rather than the proxy's row by row
    // insertions: a shorter text brings back thousands of scattered rows, and the
    // view would lay itself out once for each run of them.
    invalidate();
}

bool MessageFilter::Shows(int position) const
{
    return position >= 1 && position <= List->rowCount() && Matches(position - 1);
}

int MessageFilter::PositionOf(const QModelIndex& shownIndex) const
{
    const QModelIndex source = mapToSource(shownIndex);
    return source.isValid() ? source.row() + 1 : 0;
}

QModelIndex MessageFilter::IndexOf(int position, int column) const
{
    return mapFromSource(List->index(position - 1, column));
}

bool MessageFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return Matches(sourceRow);
}

bool MessageFilter::Matches(int sourceRow) const
{
    if (Needle.isEmpty())
        return true;
    // The texts as shown, so that what the user reads is what the filter finds:
    // decoded in the readable display, as received in the raw one.
    for (int cell : {MessageListModel::CellFrom, MessageListModel::CellTo, MessageListModel::CellSubject}) {
        const QString shown = List->data(List->index(sourceRow, cell), Qt::DisplayRole).toString();
        if (Matcher.indexIn(shown) >= 0)
            return true;
    }
    return false;
}

QVariant MessageFilter::data(const QModelIndex& index, int role) const
{
    QVariant value = QSortFilterProxyModel::data(index, role);
    if (role != Qt::ToolTipRole || !RowNote)
        return value;
    const QString note = RowNote(PositionOf(index));
    if (note.isEmpty())
        return value;
    const QString tip = value.toString();
    return tip.isEmpty() ? note : tip + u'\n' + note;
}

bool MessageFilter::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::CheckStateRole && value.toInt() == Qt::Checked && MarkGuard && !MarkGuard(PositionOf(index)))
        return false;
    return QSortFilterProxyModel::setData(index, value, role);
}
