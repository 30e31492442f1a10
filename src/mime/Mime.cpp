#include "Mime.h"

#include <QLocale>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QTimeZone>

#include <gmime/gmime.h>

#include <ctime>
#include <memory>

namespace Mime {

namespace {

// GMime wants one initialisation per process before any other call.
void EnsureGMime()
{
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
}

// Parser options for one decoding job. Undeclared 8-bit text is tried as UTF-8 first
// and read as Windows-1252 (a superset of Latin-1 for text) when that fails; a
// declared charset, where there is one, comes before both.
class Options
{
public:
    explicit Options(const char* declaredCharset = nullptr)
    {
        EnsureGMime();
        Value = g_mime_parser_options_new();
        const char* withDeclared[] = {declaredCharset, "utf-8", "windows-1252", nullptr};
        const char** charsets = declaredCharset ? withDeclared : withDeclared + 1;
        g_mime_parser_options_set_fallback_charsets(Value, charsets);
    }
    ~Options() { g_mime_parser_options_free(Value); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    GMimeParserOptions* Value;
};

struct GFreeDeleter
{
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

struct UnrefDeleter
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GRef = std::unique_ptr<T, UnrefDeleter>;

QString FromGString(const GString& s)
{
    return s ? QString::fromUtf8(s.get()) : QString();
}

QString CollapseBlanks(QString text)
{
    // A decoded value may carry tabs or line breaks of its own; a single line shows them as blanks.
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text.trimmed();
}

void AppendAddresses(InternetAddressList* list, QList<Address>* out)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        const QString name = CollapseBlanks(QString::fromUtf8(internet_address_get_name(ia)));
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia));
            if (!members || internet_address_list_length(members) == 0)
                out->append({name, QString()});
            else
                AppendAddresses(members, out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            out->append({name, QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)))});
        }
    }
}

QString FullEntry(const Address& a)
{
    if (a.Email.isEmpty())
        return a.Name;
    if (a.Name.isEmpty())
        return a.Email;
    return a.Name + QStringLiteral(" <") + a.Email + u'>';
}

// ---------------------------------------------------------------- preview

// The message as it was on the server: the status line, the final dot and the
// stuffing dots taken away, CR LF line ends kept.
struct Unwrapped
{
    QByteArray Message;
    int BodyLines = 0;
};

Unwrapped Unwrap(const QString& reply)
{
    Unwrapped u;
    const QByteArray bytes = reply.toLatin1();
    QByteArrayView rest(bytes);
    bool first = true;
    bool inBody = false;
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf("\r\n");
        const bool terminated = end >= 0;
        if (!terminated)
            end = rest.size();
        QByteArrayView line = rest.first(end);
        rest = rest.sliced(terminated ? end + 2 : end);
        if (first) {
            first = false;
            if (line.startsWith("+OK") || line.startsWith("-ERR"))
                continue;
        }
        if (line == ".")
            break;
        if (line.startsWith('.'))
            line = line.sliced(1);
        if (inBody)
            ++u.BodyLines;
        else if (line.isEmpty())
            inBody = true;
        u.Message += line;
        u.Message += "\r\n";
    }
    return u;
}

// The header's value as received, unfolded, as Latin-1 mapped bytes (the form the
// list's raw values have).
QString RawHeader(GMimeObject* object, const char* name)
{
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    if (!header)
        return {};
    const GString unfolded(g_mime_utils_header_unfold(g_mime_header_get_raw_value(header)));
    return unfolded ? QString::fromLatin1(unfolded.get()).trimmed() : QString();
}

QByteArray DecodedContent(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GRef<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, memory.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

QString TextOf(GMimePart* part)
{
    const QByteArray bytes = DecodedContent(part);
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    Options options(charset);
    const GString text(g_mime_utils_decode_8bit(options.Value, bytes.constData(), size_t(bytes.size())));
    QString out = FromGString(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (g_mime_content_type_is_type(g_mime_object_get_content_type(GMIME_OBJECT(part)), "text", "html"))
        out = QTextDocumentFragment::fromHtml(out).toPlainText();
    return out;
}

// The size of a message as the reply held it: GMime writes it back from its raw
// headers and parts, with the CR LF line ends the reply had.
qint64 WrittenSize(GMimeObject* message)
{
    GMimeFormatOptions* format = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    GRef<GMimeStream> null(g_mime_stream_null_new());
    const qint64 size = g_mime_object_write_to_stream(message, format, null.get());
    g_mime_format_options_free(format);
    return size;
}

struct Leaf
{
    GMimeObject* Object;
    bool InAlternative;
};

void CollectLeaves(GMimeObject* object, bool inAlternative, QList<Leaf>* out)
{
    if (GMIME_IS_MULTIPART(object)) {
        const bool alternative
            = g_mime_content_type_is_type(g_mime_object_get_content_type(object), "multipart", "alternative");
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < n; ++i)
            CollectLeaves(g_mime_multipart_get_part(multipart, i), inAlternative || alternative, out);
    } else if (object) {
        out->append({object, inAlternative});
    }
}

bool IsInlineText(GMimeObject* object, const char* subtype)
{
    return GMIME_IS_PART(object) && !g_mime_part_is_attachment(GMIME_PART(object))
           && g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", subtype);
}

QString AttachmentLine(GMimeObject* object, bool complete)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const GString mimeType(type ? g_mime_content_type_get_mime_type(type) : nullptr);
    QString name;
    qint64 size = -1;
    if (GMIME_IS_PART(object)) {
        name = QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(object)));
        if (complete)
            size = DecodedContent(GMIME_PART(object)).size();
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) {
            name = DecodeText(RawHeader(GMIME_OBJECT(inner), "Subject"));
            if (complete)
                size = WrittenSize(GMIME_OBJECT(inner));
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("(ohne Namen)");
    QString details = FromGString(mimeType).toLower();
    if (size >= 0)
        details += QStringLiteral(", ") + QLocale(QLocale::German).formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat);
    else
        details += QStringLiteral(", nur der Anfang");
    return QStringLiteral("Anhang: ") + name + QStringLiteral(" (") + details + u')';
}

void NoteTruncation(gint64, GMimeParserWarning code, const gchar*, gpointer cut)
{
    if (code == GMIME_WARN_TRUNCATED_MESSAGE || code == GMIME_WARN_MALFORMED_MULTIPART)
        *static_cast<bool*>(cut) = true;
}

// Most headers are plain ASCII without an encoded word; the library would hand them
// back unchanged, so they skip the round trip through it. A list of 50,000 messages
// decodes four fields per row while it is read.
bool NothingToDecode(const QString& raw)
{
    for (QChar c : raw)
        if (c.unicode() >= 0x80)
            return false;
    return !raw.contains(QLatin1StringView("=?"));
}

// One address and nothing else ("name@example.org"): no name, no comment, no list.
bool IsBareAddress(const QString& raw)
{
    if (raw.count(u'@') != 1 || !NothingToDecode(raw))
        return false;
    for (QChar c : raw) {
        const char16_t u = c.unicode();
        const bool atext = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                           || QStringView(u"@.!#$%&'*+/=?^_`{|}~-").contains(c);
        if (!atext)
            return false;
    }
    return true;
}

// GMime joins the payloads of adjacent encoded words of one charset and encoding before
// it decodes them, so that a character split between two words comes out whole. For
// base64 words that goes wrong: a padded word's "=" ends the decoder's data and the rest
// of the run is lost, and a word whose sender left the padding off loses its last bytes.
// Each base64 word is therefore decoded on its own here and handed on as a Q word with
// the same bytes and charset; Q payloads join byte by byte, and the joining, the charset
// and anything that is not a well-formed base64 word stay GMime's business.
QByteArray Base64WordsAsQ(const QByteArray& header)
{
    const auto isBase64 = [](QByteArrayView payload) {
        qsizetype end = payload.size();
        for (int pad = 0; pad < 2 && end > 0 && payload[end - 1] == '='; ++pad)
            --end;
        for (char c : payload.first(end)) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (!letter && c != '+' && c != '/')
                return false;
        }
        return true;
    };
    const auto hasBlank = [](QByteArrayView text) {
        for (char c : text)
            if (uchar(c) <= ' ')
                return true;
        return false;
    };
    QByteArray out;
    qsizetype copied = 0; // the header up to here is in `out` already
    qsizetype at = 0;
    while ((at = header.indexOf("=?", at)) >= 0) {
        const qsizetype charsetEnd = header.indexOf('?', at + 2);
        if (charsetEnd < 0 || charsetEnd + 2 >= header.size())
            break;
        const qsizetype payloadStart = charsetEnd + 3;
        const qsizetype end = header.indexOf("?=", payloadStart);
        if (end < 0)
            break;
        const QByteArrayView charset = QByteArrayView(header).sliced(at + 2, charsetEnd - at - 2);
        const QByteArrayView payload = QByteArrayView(header).sliced(payloadStart, end - payloadStart);
        if ((header[charsetEnd + 1] | 0x20) != 'b' || header[charsetEnd + 2] != '?' || charset.isEmpty()
            || hasBlank(charset) || !isBase64(payload)) {
            at += 2;
            continue;
        }
        // Qt's decoder takes a payload without its padding as well.
        const QByteArray bytes = QByteArray::fromBase64(payload.toByteArray());
        out += QByteArrayView(header).sliced(copied, at - copied);
        out += "=?";
        out += charset;
        out += "?Q?";
        // Letters and digits stay, every other byte becomes "=XX": a Q payload that is
        // valid in a phrase as in unstructured text.
        out += bytes.toPercentEncoding(QByteArray(), QByteArrayLiteral("-._~"), '=');
        out += "?=";
        at = copied = end + 2;
    }
    if (copied == 0)
        return header;
    out += QByteArrayView(header).sliced(copied);
    return out;
}

// The caller's context, or a temporary one for this call only.
class UseContext
{
public:
    explicit UseContext(const Context* given)
    {
        if (!given)
            Own.emplace();
        Value = given ? given->Options() : Own->Value;
    }
    GMimeParserOptions* Value;

private:
    std::optional<Options> Own;
};

} // namespace

Context::Context()
{
    EnsureGMime();
    Value = g_mime_parser_options_new();
    const char* charsets[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(Value, charsets);
}

Context::~Context()
{
    g_mime_parser_options_free(Value);
}

QString DecodeText(const QString& raw, const Context* context)
{
    if (raw.isEmpty())
        return {};
    if (NothingToDecode(raw))
        return CollapseBlanks(raw);
    const UseContext options(context);
    const QByteArray bytes = Base64WordsAsQ(raw.toLatin1());
    const GString decoded(g_mime_utils_header_decode_text(options.Value, bytes.constData()));
    return CollapseBlanks(FromGString(decoded));
}

QList<Address> DecodeAddresses(const QString& raw, const Context* context)
{
    QList<Address> out;
    if (raw.trimmed().isEmpty())
        return out;
    if (IsBareAddress(raw)) {
        out.append({QString(), raw});
        return out;
    }
    const UseContext options(context);
    const QByteArray bytes = Base64WordsAsQ(raw.toLatin1());
    GRef<InternetAddressList> list(internet_address_list_parse(options.Value, bytes.constData()));
    AppendAddresses(list.get(), &out);
    return out;
}

QString ShortName(const Address& address)
{
    return address.Name.isEmpty() ? address.Email : address.Name;
}

QString ShortAddressList(const QString& raw, const Context* context)
{
    const QList<Address> all = DecodeAddresses(raw, context);
    if (all.isEmpty())
        return DecodeText(raw, context);
    QString shown = ShortName(all.first());
    if (all.size() > 1)
        shown += QStringLiteral(" (+") + QString::number(all.size() - 1) + u')';
    return shown;
}

QString FullAddressList(const QString& raw, const Context* context)
{
    const QList<Address> all = DecodeAddresses(raw, context);
    if (all.isEmpty())
        return DecodeText(raw, context);
    QStringList entries;
    for (const Address& a : all)
        entries.append(FullEntry(a));
    return entries.join(QStringLiteral(", "));
}

std::optional<QDateTime> DecodeDate(const QString& raw)
{
    if (raw.trimmed().isEmpty())
        return std::nullopt;
    EnsureGMime();
    const QByteArray bytes = raw.toLatin1();
    GDateTime* parsed = g_mime_utils_header_decode_date(bytes.constData());
    if (!parsed)
        return std::nullopt;
    const qint64 seconds = g_date_time_to_unix(parsed);
    const int offset = int(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND);
    g_date_time_unref(parsed);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
}

namespace {
QString WeekdayAbbreviation(int dayOfWeek)
{
    // The list column has room for two letters; the locale's short names carry a dot.
    static constexpr char16_t names[7][3] = {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"};
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromUtf16(names[dayOfWeek - 1], 2) : QString();
}
} // namespace

QString ShortDate(const QDateTime& moment)
{
    // A list of 50,000 rows formats as many dates while it is read: the C library's
    // local time is several times quicker than QDateTime's conversion and formatting.
    const std::time_t seconds = std::time_t(moment.toSecsSinceEpoch());
    std::tm local{};
#ifdef Q_OS_WIN
    if (localtime_s(&local, &seconds) != 0)
        return {};
#else
    if (!localtime_r(&seconds, &local))
        return {};
#endif
    return WeekdayAbbreviation(local.tm_wday == 0 ? 7 : local.tm_wday)
           + QString::asprintf(" %02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                               local.tm_hour, local.tm_min);
}

QString LongDate(const QDateTime& moment)
{
    // The time is shown as local time, as in the list, so the zone shown is the local
    // one; the sender's zone would name a different moment.
    const QDateTime local = moment.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const QString zone = (offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                         + QStringLiteral("%1%2").arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0')).arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return WeekdayAbbreviation(local.date().dayOfWeek()) + u' ' + local.toString(u"dd.MM.yyyy HH:mm:ss")
           + QStringLiteral(" (") + zone + u')';
}

QString ReadablePreview(const QString& reply, int lineLimit)
{
    EnsureGMime();
    const Unwrapped unwrapped = Unwrap(reply);
    bool cut = unwrapped.BodyLines >= lineLimit;

    Options options;
    g_mime_parser_options_set_warning_callback(options.Value, NoteTruncation, &cut);
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(unwrapped.Message.constData(),
                                                               size_t(unwrapped.Message.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.Value));

    QStringList out;
    if (message) {
        GMimeObject* top = GMIME_OBJECT(message.get());
        struct Line { const char* Name; QString Label; int Kind; };
        const Line lines[] = {
            {"From", QStringLiteral("Von: "), 0},
            {"To", QStringLiteral("An: "), 0},
            {"Subject", QStringLiteral("Betreff: "), 1},
            {"Date", QStringLiteral("Datum: "), 2},
        };
        for (const Line& l : lines) {
            const QString raw = RawHeader(top, l.Name);
            if (raw.isEmpty())
                continue;
            QString value;
            if (l.Kind == 0) {
                value = FullAddressList(raw);
            } else if (l.Kind == 1) {
                value = DecodeText(raw);
            } else {
                const std::optional<QDateTime> date = DecodeDate(raw);
                value = date ? LongDate(*date) : raw;
            }
            out.append(l.Label + value);
        }
        out.append(QString());

        QList<Leaf> leaves;
        CollectLeaves(g_mime_message_get_mime_part(message.get()), false, &leaves);
        qsizetype body = -1;
        for (qsizetype i = 0; i < leaves.size() && body < 0; ++i)
            if (IsInlineText(leaves[i].Object, "plain"))
                body = i;
        for (qsizetype i = 0; i < leaves.size() && body < 0; ++i)
            if (IsInlineText(leaves[i].Object, "html"))
                body = i;

        QStringList texts;
        QStringList attachments;
        for (qsizetype i = 0; i < leaves.size(); ++i) {
            GMimeObject* o = leaves[i].Object;
            const bool inlineText = IsInlineText(o, "plain") || IsInlineText(o, "html");
            if (i == body) {
                texts.prepend(TextOf(GMIME_PART(o)));
            } else if (inlineText && leaves[i].InAlternative) {
                // Another form of the text already shown.
            } else if (inlineText && IsInlineText(o, "plain")) {
                texts.append(TextOf(GMIME_PART(o)));
            } else {
                // The last part of a cut message is the one the limit cut through.
                attachments.append(AttachmentLine(o, !(cut && i == leaves.size() - 1)));
            }
        }
        QString text = texts.join(u'\n');
        while (text.endsWith(u'\n'))
            text.chop(1);
        if (!text.isEmpty())
            out.append(text);
        if (!attachments.isEmpty()) {
            out.append(QString());
            out.append(attachments);
        }
    }
    if (cut) {
        out.append(QString());
        // The limit counts lines as sent; decoded base64 or a wrapped quoted-printable
        // text shows a different number, so the note names what was fetched.
        out.append(QStringLiteral("… (Die Nachricht geht weiter; geholt wurden nur die ersten %1 Zeilen der "
                                  "Nachricht, wie sie gesendet wurde.)")
                       .arg(lineLimit));
    }
    return out.join(u'\n');
}

} // namespace Mime
