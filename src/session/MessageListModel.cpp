#include "MessageListModel.h"

#include "TextUtil.h"

#include <QElapsedTimer>
#include <QFont>
#include <QLocale>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <numeric>

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractTableModel(parent)
    , AnnounceTimer(new QTimer(this))
    , DecodeTimer(new QTimer(this))
{
    // Without a language of the user's own (the C locale orders by code point), the
    // list sorts the way its German user expects.
    if (QLocale().language() == QLocale::C)
        Collator.setLocale(QLocale(QLocale::German, QLocale::Germany));
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    AnnounceTimer->setSingleShot(true);
    AnnounceTimer->setInterval(AnnounceDelayMs);
    connect(AnnounceTimer, &QTimer::timeout, this, &MessageListModel::AnnounceRows);
    DecodeTimer->setSingleShot(true);
    connect(DecodeTimer, &QTimer::timeout, this, &MessageListModel::DecodeSlice);
}

QString MessageListModel::Bounded(const QString& value)
{
    if (value.size() <= FieldLimit)
        return value;
    return value.left(FieldLimit) + QChar(0x2026);
}

qsizetype MessageListModel::RowTextSize(const MessageRow& row)
{
    return row.Cells[CellFrom].size() + row.Cells[CellTo].size() + row.Cells[CellSubject].size()
           + row.Cells[CellDate].size() + row.From.size() + row.To.size() + row.Subject.size() + row.Date.size();
}

void MessageListModel::Clear()
{
    HeaderText = 0;
    AnnounceTimer->stop();
    DecodeTimer->stop();
    DecodeCursor = 0;
    MarksLocked = false;
    if (Rows.isEmpty() && Announced == 0)
        return;
    beginResetModel();
    Rows.clear();
    Announced = 0;
    endResetModel();
}

void MessageListModel::KeepFirstRows(int count)
{
    count = std::clamp(count, 0, RowCount());
    if (count == RowCount())
        return;
    for (int row = count; row < RowCount(); ++row)
        HeaderText -= RowTextSize(Rows[row]);
    DecodeCursor = std::min(DecodeCursor, count);
    if (Announced > count) {
        beginRemoveRows({}, count, Announced - 1);
        Rows.resize(count);
        Announced = count;
        endRemoveRows();
        return;
    }
    Rows.resize(count);
}

void MessageListModel::AnnounceRows()
{
    AnnounceTimer->stop();
    if (Announced >= RowCount())
        return;
    beginInsertRows({}, Announced, RowCount() - 1);
    Announced = RowCount();
    endInsertRows();
}

void MessageListModel::AddRow(int position, qint32 number, qint64 size)
{
    // Rows arrive in the server's order, so position is normally one past the end;
    // anything else is clamped rather than trusted.
    const int row = std::clamp(position - 1, 0, RowCount());
    DecodeCursor = std::min(DecodeCursor, row);
    MessageRow r;
    r.Cells[CellNr] = QString::number(number);
    r.Cells[CellNrSortKey] = HexPadded(number, 8);
    // Sizes past 4 GB are real on some servers; a size the server did not give in
    // a readable form shows as unknown and sorts after every known one.
    r.Cells[CellSize] = size >= 0 ? QString::number(size) : QStringLiteral("?");
    r.Cells[CellSizeSortKey] = size >= 0 ? QString::number(size, 16).toUpper().rightJustified(16, u'0')
                                         : QString(16, u'Z');
    if (row < Announced) {
        // Among rows the views already show: tell them now.
        AnnounceRows();
        beginInsertRows({}, row, row);
        Rows.insert(row, std::move(r));
        Announced = RowCount();
        endInsertRows();
        return;
    }
    Rows.insert(row, std::move(r));
    if (!AnnounceTimer->isActive())
        AnnounceTimer->start();
}

void MessageListModel::SetNew(int position, bool fresh)
{
    if (!ValidPosition(position) || Rows[position - 1].New == fresh)
        return;
    Rows[position - 1].New = fresh;
    if (position > Announced)
        return;
    const QModelIndex i = index(position - 1, CellNr);
    Q_EMIT dataChanged(i, i);
}

QString MessageListModel::CellText(int position, int cell) const
{
    if (!ValidPosition(position) || cell < 0 || cell >= CellCount)
        return {};
    return Rows[position - 1].Cells[cell];
}

void MessageListModel::SetCellText(int position, int cell, const QString& text)
{
    if (!ValidPosition(position) || cell < 0 || cell >= CellCount)
        return;
    Rows[position - 1].Cells[cell] = text;
    if (position > Announced)
        return;
    const QModelIndex i = index(position - 1, cell);
    static const QList<int> roles{Qt::DisplayRole};
    Q_EMIT dataChanged(i, i, roles);
}

void MessageListModel::SetHeader(int position, const HeaderFields& header)
{
    if (!ValidPosition(position))
        return;
    MessageRow& r = Rows[position - 1];
    const qsizetype before = RowTextSize(r);
    r.Cells[CellFrom] = Bounded(header.CellFrom);
    r.Cells[CellTo] = Bounded(header.CellTo);
    r.Cells[CellSubject] = Bounded(header.CellSubject);
    r.Cells[CellDate] = Bounded(header.CellDate);
    r.From = Bounded(header.From);
    r.To = Bounded(header.To);
    r.Subject = Bounded(header.Subject);
    r.Date = Bounded(header.Date);
    // A header parsed for other names than the list keeps now has nothing to give.
    r.Extra = header.Extra.size() == ExtraNames.size() ? header.Extra : QStringList();
    for (QString& value : r.Extra)
        value = Bounded(value);
    r.Decoded = false;
    HeaderText += RowTextSize(r) - before;
    ScheduleDecoding(position - 1);
    if (position > Announced)
        return;
    static const QList<int> roles{Qt::DisplayRole};
    Q_EMIT dataChanged(index(position - 1, CellFrom), index(position - 1, CellDate), roles);
}

void MessageListModel::SetExtraHeaderNames(const QStringList& names)
{
    if (names == ExtraNames)
        return;
    // Where a field is still named, the rows keep its value under its new place.
    QList<int> from(names.size(), -1);
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (qsizetype j = 0; j < ExtraNames.size(); ++j) {
            if (names[i].compare(ExtraNames[j], Qt::CaseInsensitive) == 0) {
                from[i] = int(j);
                break;
            }
        }
    }
    for (MessageRow& r : Rows) {
        if (r.Extra.isEmpty() && names.isEmpty())
            continue;
        QStringList kept(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            if (from[i] >= 0)
                kept[i] = r.Extra.value(from[i]);
        r.Extra = std::move(kept);
    }
    ExtraNames = names;
}

bool MessageListModel::IsChecked(int position) const
{
    return ValidPosition(position) && Rows[position - 1].Checked;
}

void MessageListModel::SetChecked(int position, bool checked)
{
    if (MarksLocked || !ValidPosition(position) || Rows[position - 1].Checked == checked)
        return;
    Rows[position - 1].Checked = checked;
    EmitCheckChanged(position - 1, position - 1);
}

void MessageListModel::SetCheckedRange(const QList<int>& positions, bool checked)
{
    ChangeChecks(positions, [checked](bool) { return checked; });
}

void MessageListModel::ToggleChecked(const QList<int>& positions)
{
    ChangeChecks(positions, [](bool was) { return !was; });
}

void MessageListModel::ChangeChecks(const QList<int>& positions, const std::function<bool(bool)>& change)
{
    if (MarksLocked)
        return;
    // One change notice for the span of rows touched, however many there are.
    int first = RowCount(), last = -1;
    for (int p : positions) {
        if (!ValidPosition(p))
            continue;
        Rows[p - 1].Checked = change(Rows[p - 1].Checked);
        first = std::min(first, p - 1);
        last = std::max(last, p - 1);
    }
    if (last >= 0)
        EmitCheckChanged(first, last);
}

void MessageListModel::EmitCheckChanged(int firstRow, int lastRow)
{
    Q_EMIT MarksChanged();
    lastRow = std::min(lastRow, Announced - 1);
    if (firstRow > lastRow)
        return;
    static const QList<int> roles{Qt::CheckStateRole};
    Q_EMIT dataChanged(index(firstRow, 0), index(lastRow, 0), roles);
}

void MessageListModel::SetSorted(bool sorted)
{
    SortedFlag = sorted;
    if (SortedFlag)
        ApplySort();
}

void MessageListModel::SetSortKey(int cell)
{
    if (cell < 0 || cell >= CellCount)
        return;
    SortKeyCell = cell;
    if (SortedFlag)
        ApplySort();
}

void MessageListModel::SetSortOrder(int order)
{
    SortOrderValue = order ? 1 : 0;
    if (SortedFlag)
        ApplySort();
}

void MessageListModel::ApplySort()
{
    AnnounceRows();
    const int n = RowCount();
    if (n < 2)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    if (Readable() && SortKeyCell >= CellFrom && SortKeyCell <= CellDate) {
        DecodePending();
        SortReadable(order);
    }
    else
        SortRaw(order);

    // The rows move into their new places one cycle of the permutation at a time,
    // so that a large list is never held twice.
    std::vector<int> newRowOf(n);
    for (int i = 0; i < n; ++i)
        newRowOf[order[i]] = i;
    std::vector<bool> placed(n, false);
    for (int start = 0; start < n; ++start) {
        if (placed[start] || order[start] == start)
            continue;
        MessageRow held = std::move(Rows[start]);
        int at = start;
        for (;;) {
            placed[at] = true;
            const int from = order[at];
            if (from == start) {
                Rows[at] = std::move(held);
                break;
            }
            Rows[at] = std::move(Rows[from]);
            at = from;
        }
    }

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRowOf[i.row()], i.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MessageListModel::SortRaw(std::vector<int>& order) const
{
    // The list compares text without regard to case. Each key is folded once rather
    // than in each of the million comparisons of a large list. Equal keys keep their
    // order, so that re-sorting by another column is predictable.
    const int n = RowCount();
    std::vector<QString> keys(n);
    for (int i = 0; i < n; ++i)
        keys[i] = Rows[i].Cells[SortKeyCell].toCaseFolded();
    if (SortOrderValue == 0)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
}

void MessageListModel::SortReadable(std::vector<int>& order) const
{
    const int n = RowCount();
    const bool descending = SortOrderValue != 0;
    if (SortKeyCell == CellDate) {
        // By the moment sent; dates nobody can read go last in either direction.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const ReadableHeader& x = Rows[a].Readable;
            const ReadableHeader& y = Rows[b].Readable;
            if (x.HasTime != y.HasTime)
                return x.HasTime;
            if (!x.HasTime)
                return false;
            return descending ? y.Time < x.Time : x.Time < y.Time;
        });
        return;
    }
    // One collation key per row, so that the comparisons are plain byte compares.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        const ReadableHeader& r = Rows[i].Readable;
        const QString& text = SortKeyCell == CellFrom ? r.From : SortKeyCell == CellTo ? r.To : r.Subject;
        keys.push_back(Collator.sortKey(text));
    }
    if (!descending)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b].compare(keys[a]) < 0; });
}

void MessageListModel::SetDecoder(const HeaderDecoder* decoder)
{
    Decoder = decoder;
    for (MessageRow& r : Rows)
        r.Decoded = false;
    if (!Decoder) {
        // Taken away as its owner goes: the cells as received are what is left, and
        // nobody is going to look at the order any more.
        DecodeTimer->stop();
        if (Announced > 0)
            Q_EMIT dataChanged(index(0, CellFrom), index(Announced - 1, CellDate), {Qt::DisplayRole, Qt::ToolTipRole});
        return;
    }
    DisplayChanged();
}

void MessageListModel::SetRawHeaders(bool raw)
{
    if (RawFlag == raw)
        return;
    RawFlag = raw;
    DisplayChanged();
}

void MessageListModel::DisplayChanged()
{
    ScheduleDecoding(0);
    if (Announced > 0)
        Q_EMIT dataChanged(index(0, CellFrom), index(Announced - 1, CellDate), {Qt::DisplayRole, Qt::ToolTipRole});
    if (SortedFlag)
        ApplySort();
}

bool MessageListModel::HasHeader(const MessageRow& row)
{
    return !(row.From.isEmpty() && row.To.isEmpty() && row.Subject.isEmpty() && row.Date.isEmpty());
}

void MessageListModel::DecodeRow(MessageRow& row) const
{
    row.Readable = Decoder->Decode(row.From, row.To, row.Subject, row.Date);
    row.Decoded = true;
    // Where the readable text is what the row holds already, both share one copy.
    const auto share = [](QString& readable, const QString& raw) {
        if (readable == raw)
            readable = raw;
    };
    share(row.Readable.From, row.Cells[CellFrom]);
    share(row.Readable.To, row.Cells[CellTo]);
    share(row.Readable.Subject, row.Subject);
    share(row.Readable.Date, row.Date);
}

void MessageListModel::ScheduleDecoding(int fromRow)
{
    if (!Readable())
        return;
    DecodeCursor = std::min(DecodeCursor, fromRow);
    // Decoding waits until headers stop arriving for a moment, so that it never takes
    // time from a listing; rows shown before that are decoded as they are shown. The
    // timer is not restarted per header (that alone would cost a listing noticeably):
    // when it fires, it looks whether headers came meanwhile.
    ++Arrivals;
    if (!DecodeTimer->isActive())
        DecodeTimer->start(DecodeQuietMs);
}

void MessageListModel::DecodeSlice()
{
    if (!Readable())
        return;
    if (Arrivals != ArrivalsSeen) {
        ArrivalsSeen = Arrivals;
        DecodeTimer->start(DecodeQuietMs);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const int n = RowCount();
    while (DecodeCursor < n && slice.elapsed() < DecodeSliceMs) {
        MessageRow& r = Rows[DecodeCursor++];
        if (!r.Decoded && HasHeader(r))
            DecodeRow(r);
    }
    if (DecodeCursor < n)
        DecodeTimer->start(0);
}

void MessageListModel::DecodePending()
{
    if (!Readable())
        return;
    for (MessageRow& r : Rows) {
        if (!r.Decoded && HasHeader(r))
            DecodeRow(r);
    }
    DecodeCursor = RowCount();
    DecodeTimer->stop();
}

bool MessageListModel::DecodingPending() const
{
    return Readable() && DecodeCursor < RowCount();
}

QString MessageListModel::ToolTip(const MessageRow& row, int column) const
{
    const QString* raw = nullptr;
    switch (column) {
    case CellFrom: raw = &row.From; break;
    case CellTo: raw = &row.To; break;
    case CellSubject: raw = &row.Subject; break;
    case CellDate: raw = &row.Date; break;
    default: return DisplayText(row.Cells[column]);
    }
    if (raw->isEmpty())
        return {};
    return Decoder->FullText(column, *raw) + QStringLiteral("\nWie empfangen: ") + DisplayText(*raw);
}

QString MessageListModel::DisplayText(const QString& raw)
{
    bool plain = true;
    for (QChar c : raw) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return raw;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(raw.toLatin1());
    return utf8.hasError() ? raw : decoded;
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Announced;
}

int MessageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CellCount;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Announced || index.column() >= CellCount)
        return {};
    const MessageRow& r = Rows[index.row()];
    const bool headerCell = index.column() >= CellFrom && index.column() <= CellDate;
    if (headerCell && Readable() && !r.Decoded && HasHeader(r)) {
        // A row shown before its turn in the background decoding: its readable texts
        // are a cache, filled now.
        DecodeRow(const_cast<MessageRow&>(r));
    }
    const bool readable = headerCell && Readable() && r.Decoded;
    switch (role) {
    case Qt::DisplayRole:
        if (readable) {
            switch (index.column()) {
            case CellFrom: return r.Readable.From;
            case CellTo: return r.Readable.To;
            case CellSubject: return r.Readable.Subject;
            default: return r.Readable.Date;
            }
        }
        return DisplayText(r.Cells[index.column()]);
    case Qt::ToolTipRole:
        if (index.column() == CellNr && r.New)
            return QString(DisplayText(r.Cells[CellNr]) + QStringLiteral(" - neu seit dem letzten Einlesen"));
        if (readable)
            return ToolTip(r, index.column());
        return DisplayText(r.Cells[index.column()]);
    case Qt::FontRole:
        if (index.column() == CellNr && r.New) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::CheckStateRole:
        if (index.column() == CellNr)
            return r.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == CellSize)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

bool MessageListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the check box can be changed from a view; the number in cell 0 is what
    // deletion and preview send to the server, so it is never editable.
    if (MarksLocked || role != Qt::CheckStateRole || !index.isValid() || index.column() != CellNr
        || index.row() >= Announced)
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    if (Rows[index.row()].Checked != checked) {
        Rows[index.row()].Checked = checked;
        EmitCheckChanged(index.row(), index.row());
    }
    return true;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == CellNr)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[CellCount] = {"Nr.:", "Von:", "An:", "Betreff:", "Erhalten", "Größe:", "", "", ""};
    if (section < 0 || section >= CellCount)
        return {};
    return QString::fromUtf8(titles[section]);
}
