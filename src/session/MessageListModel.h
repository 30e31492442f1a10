#pragma once

#include "HeaderDecoder.h"
#include "HeaderFields.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QTimer;

// One row per message the server listed. The list is the only record of the
// mailbox: deletion and preview read the message number back from cell 0.
struct MessageRow
{
    // 0 number, 1 sender, 2 recipient, 3 subject, 4 date, 5 size, 6 unused,
    // 7 number as sort key, 8 size as sort key
    std::array<QString, 9> Cells;
    bool Checked = false;
    // Not seen at the last look at this account: the number is shown bold.
    bool New = false;
    // The server's unique id of the message (UIDL), when the listing read ids: the
    // mark belongs to it, not to the row's place or number.
    QString Id;
    // The header fields whole, as received, for a display that decodes them.
    QString From;
    QString To;
    QString Subject;
    QString Date;
    // What a readable display shows for the header, decoded once: when the row is
    // first shown or sorted, or in a quiet moment after the header arrived.
    ReadableHeader Readable;
    bool Decoded = false;
    // The values of the further header fields the list was asked to keep, in the order
    // of its ExtraHeaderNames(); null where the header has no such field.
    QStringList Extra;
};

// The message list as an item model. Rows are addressed by 1-based position in the
// current display order, as the engine and the window expect; sorting really
// re-orders the rows, so a position always means what the user sees there.
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int CellCount = 9;
    enum Cell { CellNr = 0, CellFrom, CellTo, CellSubject, CellDate, CellSize, CellUnused, CellNrSortKey, CellSizeSortKey };

    explicit MessageListModel(QObject* parent = nullptr);

    int RowCount() const { return int(Rows.size()); }
    void Clear();
    // Tells the views about rows added since the last time. Rows arrive far faster
    // than anyone can read them, and announcing each one makes a view lay itself out
    // and repaint once per message; so new rows are announced in batches, at the
    // latest after AnnounceDelayMs, and at once when this is called.
    void AnnounceRows();
    static constexpr int AnnounceDelayMs = 100;
    // Drops every row after the first `count`, in server order (the list is unsorted
    // while it is being read): rows whose header may belong to another message.
    void KeepFirstRows(int count);
    // Adds the row for message `number` of `size` bytes at `position` (1-based); a
    // negative size is unknown.
    void AddRow(int position, qint32 number, qint64 size);
    QString CellText(int position, int cell) const;
    void SetCellText(int position, int cell, const QString& text);
    // Fills the sender, recipient, subject and date of a row from its header. Each
    // value is kept to FieldLimit characters (then "…"): no honest header comes near
    // it, and a subject of megabytes would otherwise be laid out at every repaint.
    void SetHeader(int position, const HeaderFields& header);
    static constexpr qsizetype FieldLimit = 4096;
    // The header text all rows keep, in characters.
    qsizetype HeaderTextSize() const { return HeaderText; }
    // The further header fields each row keeps (for the marking rules), passed to the
    // header parser by whoever reads the headers. Rows read before a change keep the
    // fields both lists name; a newly named field is missing until the next listing.
    void SetExtraHeaderNames(const QStringList& names);
    const QStringList& ExtraHeaderNames() const { return ExtraNames; }
    // The row itself, for a display that needs more than the cells; null when there is none.
    const MessageRow* Row(int position) const { return ValidPosition(position) ? &Rows[position - 1] : nullptr; }
    void SetId(int position, const QString& id)
    {
        if (ValidPosition(position))
            Rows[position - 1].Id = id;
    }
    QString Id(int position) const { return ValidPosition(position) ? Rows[position - 1].Id : QString(); }
    // Marks the row of a message not seen at the last look at this account.
    void SetNew(int position, bool fresh);
    bool IsNew(int position) const { return ValidPosition(position) && Rows[position - 1].New; }
    bool IsChecked(int position) const;
    void SetChecked(int position, bool checked);
    // Sets many check marks with one change notice, for operations on whole lists.
    void SetCheckedRange(const QList<int>& positions, bool checked);
    void ToggleChecked(const QList<int>& positions);
    // While a deletion pass runs, the marks it read stay what the list shows: no check
    // box, button or key changes them. A new listing (Clear) lifts the lock.
    void SetMarksLocked(bool locked) { MarksLocked = locked; }
    bool AreMarksLocked() const { return MarksLocked; }

    // The sort state of the list: while Sorted is on, the rows are kept ordered by the
    // text of cell SortKey, ascending (0) or descending (1).
    bool Sorted() const { return SortedFlag; }
    int SortKey() const { return SortKeyCell; }
    int SortOrder() const { return SortOrderValue; }
    void SetSorted(bool sorted);
    void SetSortKey(int cell);
    void SetSortOrder(int order);

    // The readable display: with a decoder installed and the raw view off, the
    // sender, recipient, subject and date columns show and sort by the decoded values;
    // the cells themselves stay as received. `decoder` is not owned and must outlive
    // its use here (install nullptr before it goes).
    void SetDecoder(const HeaderDecoder* decoder);
    void SetRawHeaders(bool raw);
    bool RawHeaders() const { return RawFlag; }
    bool Readable() const { return Decoder && !RawFlag; }
    // True while some rows still wait for their decoding in the background.
    bool DecodingPending() const;
    // Decodes every row that still waits, for work that reads the readable texts of
    // all rows at once.
    void DecodeAll() { DecodePending(); }
    static constexpr int DecodeQuietMs = 200;
    static constexpr int DecodeSliceMs = 10;

    // Header and subject cells hold the bytes as received, one character per byte;
    // where those bytes are valid UTF-8 they are shown decoded.
    static QString DisplayText(const QString& raw);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // Some check mark changed, for whoever keeps the marks beyond the list.
    void MarksChanged();

private:
    bool ValidPosition(int position) const { return position >= 1 && position <= RowCount(); }
    void ApplySort();
    void SortRaw(std::vector<int>& order) const;
    void SortReadable(std::vector<int>& order) const;
    static bool HasHeader(const MessageRow& row);
    void DecodeRow(MessageRow& row) const;
    void ScheduleDecoding(int fromRow);
    void DecodeSlice();
    void DecodePending();
    void DisplayChanged();
    QString ToolTip(const MessageRow& row, int column) const;
    void ChangeChecks(const QList<int>& positions, const std::function<bool(bool)>& change);
    void EmitCheckChanged(int firstRow, int lastRow);

    QList<MessageRow> Rows;
    // Rows the views know of: the first Announced rows of Rows.
    int Announced = 0;
    QTimer* AnnounceTimer;
    // Decodes headers in slices once they stop arriving; rows before DecodeCursor are done.
    QTimer* DecodeTimer;
    int DecodeCursor = 0;
    // Headers (and display changes) counted, and the count the timer saw last.
    quint64 Arrivals = 0;
    quint64 ArrivalsSeen = 0;
    bool SortedFlag = false;
    int SortKeyCell = 0;
    int SortOrderValue = 0;
    const HeaderDecoder* Decoder = nullptr;
    bool RawFlag = false;
    bool MarksLocked = false;
    qsizetype HeaderText = 0;
    static QString Bounded(const QString& value);
    static qsizetype RowTextSize(const MessageRow& row);
    QStringList ExtraNames;
    // Compares decoded texts the way the user's language orders words.
    QCollator Collator;
};
