#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Decoding of what a POP3 server delivers, for a readable display. Every input is
// text as received, one character per byte (Latin-1 mapped bytes); every output is
// ordinary Unicode text. GMime does the work; nothing here knows a charset or a MIME
// rule of its own.
typedef struct _GMimeParserOptions GMimeParserOptions;

namespace Mime {

// The parser settings one owner keeps for many decodings (building them anew costs
// more than decoding a short header). Never shared between threads.
class Context
{
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    GMimeParserOptions* Options() const { return Value; }

private:
    GMimeParserOptions* Value;
};

// Every function below that takes a Context makes a temporary one when given none.

// An unstructured header value such as a subject: encoded words (also adjacent and
// folded ones) decoded, raw 8-bit bytes read as UTF-8 where they are valid, else in
// the usual Western fallback charset. A broken encoded word stays as it stands.
QString DecodeText(const QString& raw, const Context* context = nullptr);

struct Address
{
    QString Name;  // decoded display name, empty when there is none
    QString Email; // the address itself; empty for a group without members
};

// An address list with groups opened up: their members in place of the group; a group
// without members appears as one entry with the group's name.
QList<Address> DecodeAddresses(const QString& raw, const Context* context = nullptr);

// The display name where there is one, else the address.
QString ShortName(const Address& address);
// "First recipient (+N)": the list's first entry the short way and the count of the
// others; the decoded text when the value holds no address at all.
QString ShortAddressList(const QString& raw, const Context* context = nullptr);
// Every entry as "Name <address>", joined with ", ".
QString FullAddressList(const QString& raw, const Context* context = nullptr);

// The moment a Date value names, or nothing when it cannot be read.
std::optional<QDateTime> DecodeDate(const QString& raw);
// German short form in local time: "Mo 02.12.2024 09:15".
QString ShortDate(const QDateTime& moment);
// German long form in local time with seconds and the offset as sent:
// "Mo 02.12.2024 09:15:07 (+0100)".
QString LongDate(const QDateTime& moment);

// The reply to a TOP command as received (status line, dot-stuffed lines, final dot)
// made readable: a header block with Von, An, Betreff and Datum decoded, then the
// text of the message (the text/plain part, else the HTML part as plain text) and one
// line per attachment. `lineLimit` is the number of body lines asked for; a message
// that reaches it is decoded as far as it goes and says that it continues.
QString ReadablePreview(const QString& reply, int lineLimit);

} // namespace Mime
